// Starts the web page as the command line asks and puts its address, with
// the token when one is needed, into the window's Version menu.
#pragma once

#include <memory>
#include <string>

#include "frontends/web/web_server.h"
#include "settings/journal.h"
#include "state/core.h"

namespace fluvert::window {
class MainWindow;
}

namespace fluvert::web {

// address is --web's ADDRESS:PORT. The token is made (or read) beside the
// settings file when the address is not loopback or require_token is set.
// Throws std::runtime_error, with the reason, when the page cannot be served.
std::unique_ptr<WebServer> start_web_page(Core& c, const std::string& address, bool require_token,
                                          window::MainWindow& win, const Journal& journal);

}  // namespace fluvert::web
