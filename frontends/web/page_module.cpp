// The entry of the web page's module (fluvert-web.so): the program looks
// this function up by name when --web asks for the page.
#include "frontends/web/page_module.h"

#include <QtGlobal>
#include <exception>
#include <memory>

#include "frontends/web/web_page.h"

namespace fluvert::web {
namespace {

class ServedPage : public Page {
 public:
  explicit ServedPage(std::unique_ptr<WebServer> server) : server_(std::move(server)) {}

  std::vector<std::string> urls() const override {
    std::vector<std::string> out;
    for (const QString& url : server_->page_urls()) out.push_back(url.toStdString());
    return out;
  }

  void add_menu_item(window::MainWindow& win) override { add_page_menu_item(win, *server_); }

 private:
  std::unique_ptr<WebServer> server_;
};

}  // namespace
}  // namespace fluvert::web

extern "C" Q_DECL_EXPORT fluvert::web::Page* fluvert_serve_web_page(
    fluvert::Core& c, const fluvert::web::PageOptions& options, const fluvert::Journal& journal,
    std::string& error) {
  try {
    return new fluvert::web::ServedPage(fluvert::web::serve_web_page(c, options, journal));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}
