// What the program sees of the web page. On Linux the page is a module of
// its own (fluvert-web.so): Qt Network and Qt WebSockets, and the Kerberos,
// proxy and resolver libraries behind them, are loaded only when --web asks
// for the page. The module takes the program's own code (the core, the
// window, the page's logic) from the program itself, so that there is one
// copy of each and of its state.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fluvert {
class Core;
class Journal;
namespace window {
class MainWindow;
}
}  // namespace fluvert

namespace fluvert::web {

struct PageOptions {
  std::string address;         // --web's ADDRESS:PORT
  bool require_token = false;  // --web-require-token
  bool control = false;        // --web-control: the page operates the column
  // Runs a handler as the program runs its events (the window's act, or the
  // core's run_event without one).
  std::function<void(const std::function<void()>&)> act;
};

// A served page: it stops serving when deleted.
class Page {
 public:
  virtual ~Page() = default;
  // The addresses to open on a phone, with the token when one is needed.
  virtual std::vector<std::string> urls() const = 0;
  // The page's address, with the token when there is one, in the window's Version menu.
  virtual void add_menu_item(window::MainWindow& win) = 0;
};

// The module's entry, looked up by this name: a page serving as options
// ask, owned by the caller, or nullptr with the reason in error.
using ServePage = Page* (*)(Core& c, const PageOptions& options, const Journal& journal,
                            std::string& error);
inline constexpr const char* kServePage = "fluvert_serve_web_page";

}  // namespace fluvert::web
