// The web page for the phone: the page from the program's resources, the
// snapshot as JSON, the day's journal as CSV, the remote stop, and a
// WebSocket that pushes every snapshot to the open pages.
//
// It runs on a thread of its own, so that nothing a client sends or fails to
// take delays a control tick: the event thread only hands it a copy of each
// snapshot and runs, when asked, a command on the core. Its HTTP front is its
// own: the request line and headers are read with their limits (8 KB of URL,
// 16 KB of headers, 4 KB of body, 10 s to send them) before anything else is
// kept, connections are capped in all and per address, and every answer
// closes its connection. An upgrade to the WebSocket is checked as a request
// (token, Host, Origin, caps) and only then handed to Qt's WebSocket server.
//
// Every request goes through one table of routes; each route names its check
// (the token, and for a command also the page's own Origin), so a command
// added later gets the same checks as the stop:
//
//   server.add_route({"POST", "/api/thing", Check::TokenAndOrigin,
//                     [&server](const Call& call, Respond respond) {
//                       auto done = std::make_shared<bool>(false);
//                       server.on_core([done] { /* on the core */ },
//                                      [done, respond] { respond(Reply{...}); });
//                     }});
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontends/web/access.h"
#include "frontends/web/request.h"
#include "state/core.h"

class QThread;

namespace fluvert::web {

struct WebOptions {
  ListenAddress address;
  // Every request needs the token; always so on an address other than loopback.
  bool token_required = false;
  std::string token;
  // The day's journal file, for the CSV download (asked on the server's thread).
  std::function<std::filesystem::path()> journal_today;
  // Runs a handler of the core as the window runs its own (and shows the state after it).
  std::function<void(const std::function<void()>&)> act;
  // The machine's clock in ms since 1970.
  std::function<long long()> wall_ms;
  // The page operates the column (--web-control): its commands, each with
  // the token on every address (web_control_routes.cpp).
  bool control = false;
};

// What a route needs besides the loopback Host check of a loopback address.
enum class Check {
  Token,           // shows something: the token, where one is needed
  TokenAndOrigin,  // changes something: the token and no foreign page's Origin
  // Operates the column: as TokenAndOrigin, and on loopback too the token,
  // from the Authorization header or the page's cookie, never from the URL
  // (a browser's history keeps that).
  Command,
};

struct Call {
  RequestHead head;
  std::string peer;  // the client's address
  std::string body;  // at most HttpLimits::max_body bytes
  bool token_in_query = false;
};
// Answers the request; call it once, on the server's thread.
using Respond = std::function<void(Reply)>;
// Runs on the server's thread, after the route's check has let the request in.
using Handler = std::function<void(const Call&, const Respond&)>;
struct Route {
  std::string method;
  std::string path;  // the whole path, or with prefix its beginning ("/api/control/")
  Check check = Check::Token;
  Handler handler;
  bool prefix = false;  // every path that starts with path (the handler reads call.head.path)
  // When set: told of every request the check refused, with the answer it
  // gets (on the server's thread; on_core() to journal it).
  std::function<void(const Call&, const Reply&)> refused = nullptr;
};

class Front;

class WebServer : public QObject, public StatusObserver {
 public:
  // A page that has this much unsent is sent nothing more until it has
  // taken it; then it gets the latest snapshot with the points it missed.
  static constexpr qint64 kMaxPendingBytes = 64 * 1024;
  // A page that stays behind this long is dropped (it reconnects).
  static constexpr long long kBehindDropMs = 60'000;
  static constexpr std::size_t kMaxConnections = 256;
  static constexpr std::size_t kMaxConnectionsPerPeer = 64;
  static constexpr std::size_t kMaxClients = 64;
  static constexpr std::size_t kMaxClientsPerPeer = 16;
  static constexpr double kHandshakesPerSecond = 5;
  static constexpr double kHandshakeBurst = 20;
  // A connection sends its request within this; an answer is taken within kAnswerTimeoutMs.
  static constexpr long long kHeadTimeoutMs = 10'000;
  static constexpr long long kAnswerTimeoutMs = 120'000;

  WebServer(Core& c, WebOptions options, QObject* parent = nullptr);
  // Stops the server's thread; leaves the core's observers, if start_web_page made it one.
  ~WebServer() override;

  // Before start(): a route of the table. A path with a route for one method
  // answers 405 to the others.
  void add_route(Route r);
  // From a handler: runs job on the core's thread inside the window's act
  // (so the window shows the state after it), then `then` on the server's
  // thread, after the snapshot the job made has reached the server.
  void on_core(std::function<void()> job, std::function<void()> then);

  // On the server's thread (a handler, a `then`): the latest snapshot as
  // /api/status gives it, "{}" before the first.
  std::string latest_status_json() const;

  // Listens on the address; returns false and fills error when it cannot.
  bool start(std::string& error);
  quint16 port() const { return port_; }
  // The addresses to open on a phone, with the token when one is needed.
  std::vector<QString> page_urls() const;

  std::string observer_name() const override;
  void status_changed(const Status& s) override;

  // The open pages, and the most a page had unsent after the last snapshot.
  std::size_t client_count() const;
  qint64 largest_queue() const;
  bool token_required() const { return o_.token_required; }
  const std::string& token() const { return o_.token; }
  Core& core() { return c_; }

 private:
  void add_own_routes();
  // With WebOptions::control: the page's command routes (web_control_routes.cpp).
  void add_control_routes();

  Core& c_;
  WebOptions o_;
  std::vector<Route> routes_;
  std::unique_ptr<QThread> thread_;
  Front* front_ = nullptr;
  quint16 port_ = 0;
};

}  // namespace fluvert::web
