// The web page for the phone: Qt HttpServer on the event loop serves the page
// from the program's resources, the snapshot as JSON, the day's journal as
// CSV and the remote stop; a WebSocket pushes every snapshot to the open
// pages. It is an observer of the core: it reads the snapshot it is handed,
// never the control state, and never waits for a client.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/web/access.h"
#include "frontends/web/history.h"
#include "state/core.h"

class QWebSocket;

namespace fluvert::web {

struct WebOptions {
  ListenAddress address;
  // Every request needs the token; always so on an address other than loopback.
  bool token_required = false;
  std::string token;
  // The day's journal file, for the CSV download.
  std::function<std::filesystem::path()> journal_today;
  // Runs a handler of the core as the window runs its own (and shows the state after it).
  std::function<void(const std::function<void()>&)> act;
  // The machine's clock in ms since 1970.
  std::function<long long()> wall_ms;
  // The page operates the column (--web-control): its commands, each with
  // the token on every address (web_control_routes.cpp).
  bool control = false;
};

class WebServer : public QObject, public StatusObserver {
 public:
  // A client whose unsent messages pass this is dropped, not waited for.
  static constexpr qint64 kMaxPendingBytes = 2 * 1024 * 1024;

  WebServer(Core& c, WebOptions options, QObject* parent = nullptr);
  // Leaves the core's observers, if start_web_page made it one.
  ~WebServer() override;

  // Listens on the address; returns false and fills error when it cannot.
  bool start(std::string& error);
  quint16 port() const { return port_; }
  // The addresses to open on a phone, with the token when one is needed.
  std::vector<QString> page_urls() const;

  std::string observer_name() const override;
  void status_changed(const Status& s) override;

  std::size_t client_count() const { return clients_.size(); }
  bool token_required() const { return o_.token_required; }
  const std::string& token() const { return o_.token; }

 private:
  struct Admission {
    bool granted = false;
    QHttpServerResponder::StatusCode refusal = QHttpServerResponder::StatusCode::Forbidden;
    long long wait_ms = 0;  // for a peer that has to wait: when to come again
    bool token_in_query = false;
    const char* why = nullptr;  // the refusal in the page's words
  };
  Admission admit(const QHttpServerRequest& q, bool check_origin);
  void refuse(QHttpServerResponder&& r, const Admission& a);
  void serve_resource(const QHttpServerRequest& q, QHttpServerResponder&& r, const QString& name,
                      const QByteArray& mime);
  void serve_stop(const QHttpServerRequest& q, QHttpServerResponder&& r);
  void serve_journal(const QHttpServerRequest& q, QHttpServerResponder&& r);
  void add_control_routes();
  Admission admit_command(const QHttpServerRequest& q);
  void accept_sockets();
  void admit_socket(QWebSocket* ws);
  void send(QWebSocket* ws, const std::string& message);
  void drop(QWebSocket* ws);
  long long monotonic_ms() const { return clock_.elapsed(); }

  Core& c_;
  WebOptions o_;
  QHttpServer http_;
  quint16 port_ = 0;
  TokenGate gate_;
  QElapsedTimer clock_;
  PageHistory history_;
  std::optional<Status> last_;
  long long last_wall_ms_ = 0;
  std::list<QWebSocket*> clients_;
};

}  // namespace fluvert::web
