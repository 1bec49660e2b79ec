/*
 * Brings the web page up from its options and shows its address in the window. serve_web_page()
 * checks the address, settles whether a token is needed, fills the server's callbacks, starts the
 * server and then registers it as an observer of the core; a failure on the way is thrown as
 * std::runtime_error. start_web_page() does the same with the window's act as the way to run
 * handlers, then adds the menu item, whose dialog lists the URLs. The server keeps references to
 * the core, the journal and the window, so these must outlive it.
 */
#include "frontends/web/web_page.h"

#include <QAction>
#include <QDateTime>
#include <QHostAddress>
#include <QMenu>
#include <QMessageBox>
#include <QRandomGenerator>
#include <stdexcept>

#include "frontends/web/texts.h"
#include "frontends/web/token_file.h"
#include "settings/journal.h"
#include "window/main_window.h"

namespace fluvert::web {

namespace {

TokenBytes system_random() {
  TokenBytes b{};
  // The operating system's generator, fit for keys.
  QRandomGenerator* g = QRandomGenerator::system();
  // bounded() excludes its limit: 0 to 255, so the cast loses nothing.
  for (auto& byte : b) byte = static_cast<std::uint8_t>(g->bounded(256));
  return b;
}

// Built at each click: for a wildcard address page_urls() lists the machine's IPv4 addresses of
// that moment, one per line.
QString dialog_text(const WebServer& server, bool token_required, const std::string& token) {
  QString text = QString::fromUtf8(texts::kDialogAddress);
  for (const QString& url : server.page_urls()) text += "\n" + url;
  if (token_required)
    text += QString::fromUtf8(texts::kDialogToken)
                .arg(QString::fromLatin1(kTokenFileName), QString::fromStdString(token));
  else
    text += QString::fromUtf8(texts::kDialogNoToken);
  return text;
}

void add_menu_item(window::MainWindow& win, const WebServer& server, bool token_required,
                   const std::string& token) {
  QMenu* ver = win.findChild<QMenu*>("ver");
  // Without that menu the page is still served, only not announced in the window.
  if (!ver) return;
  QAction* a = ver->addAction(QString::fromUtf8(texts::kMenuItem));
  a->setObjectName("web_page");
  // The server is held by reference and must be alive at a click; the token is a copy.
  QObject::connect(a, &QAction::triggered, &win, [&win, &server, token_required, token] {
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(texts::kMenuItem),
                                dialog_text(server, token_required, token), QMessageBox::Ok, &win);
    box->setObjectName("web_page_dialog");
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the event loop goes on; the box deletes itself when closed.
    box->open();
  });
}

}  // namespace

std::unique_ptr<WebServer> serve_web_page(Core& c, const PageOptions& options,
                                          const Journal& journal) {
  std::string error;
  const std::optional<ListenAddress> listen = parse_listen_address(options.address, error);
  if (!listen) throw std::runtime_error(error);
  const QHostAddress host(QString::fromStdString(listen->host));
  if (host.isNull())
    throw std::runtime_error("--web: '" + listen->host + "' is not an IP address of this machine");
  WebOptions o;
  o.address = *listen;
  // Only the machine itself reaches a loopback address; anything else is
  // the house's network and needs the token.
  o.token_required = options.require_token || !host.isLoopback();
  o.control = options.control;
  // A command needs the token on loopback too.
  if (o.token_required || o.control)
    o.token = load_or_make_token(token_file_beside(c.settings_path), system_random);
  // Runs on the server's thread at each download, so after midnight it names the new day's file.
  o.journal_today = [&journal] {
    const QDate d = QDate::currentDate();
    return journal.day_file(d.year(), d.month(), d.day());
  };
  o.act = options.act;
  o.wall_ms = [] { return QDateTime::currentMSecsSinceEpoch(); };
  auto server = std::make_unique<WebServer>(c, std::move(o));
  if (!server->start(error)) throw std::runtime_error(error);
  // Only a server that listens is registered; its destructor takes it out again.
  c.add_observer(server.get());
  return server;
}

std::unique_ptr<WebServer> start_web_page(Core& c, const std::string& address, bool require_token,
                                          window::MainWindow& win, const Journal& journal,
                                          bool control) {
  PageOptions options;
  options.address = address;
  options.require_token = require_token;
  options.control = control;
  options.act = [&win](const std::function<void()>& h) { win.act(h); };
  auto server = serve_web_page(c, options, journal);
  add_page_menu_item(win, *server);
  return server;
}

void add_page_menu_item(window::MainWindow& win, const WebServer& server) {
  // A token is set only when one is needed, so a non-empty one also covers loopback with control.
  add_menu_item(win, server, !server.token().empty(), server.token());
}

}  // namespace fluvert::web
