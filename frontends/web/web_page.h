// Starts the web page as the command line asks and puts its address, with
// the token when one is needed, into the window's Version menu.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frontends/web/page_module.h"
#include "frontends/web/web_server.h"
#include "settings/journal.h"
#include "state/core.h"

namespace fluvert::web {

// The token is made (or read) beside the settings file when the address is
// not loopback, require_token is set or the page operates the column.
// Throws std::runtime_error, with the reason, when the page cannot be served.
std::unique_ptr<WebServer> serve_web_page(Core& c, const PageOptions& options,
                                          const Journal& journal);

// The page's address, with the token when there is one, in the window's Version menu.
void add_page_menu_item(window::MainWindow& win, const WebServer& server);

// The same with the window: its act, and the page's address in its Version menu.
std::unique_ptr<WebServer> start_web_page(Core& c, const std::string& address, bool require_token,
                                          window::MainWindow& win, const Journal& journal,
                                          bool control = false);

}  // namespace fluvert::web
