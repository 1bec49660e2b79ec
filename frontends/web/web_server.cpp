#include "frontends/web/web_server.h"

#include <QFile>
#include <QNetworkInterface>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>
#include <utility>

#include "frontends/web/messages.h"
#include "frontends/web/texts.h"
#include "port/start_stop.h"

namespace fluvert::web {

namespace {

using Status_ = QHttpServerResponder::StatusCode;

using texts::kBusy;
using texts::kNeedToken;
using texts::kWait;
using texts::kWrongOrigin;

std::string token_of(const QHttpServerRequest& q, bool& in_query) {
  const QString query = q.query().queryItemValue(QStringLiteral("token"));
  in_query = !query.isEmpty();
  if (in_query) return query.toStdString();
  if (std::string t = token_from_authorization(q.value("authorization").toStdString()); !t.empty())
    return t;
  return token_from_cookie(q.value("cookie").toStdString());
}

QByteArray url_host(const QString& host) {
  return (host.contains(':') ? "[" + host + "]" : host).toUtf8();
}

}  // namespace

WebServer::WebServer(Core& c, WebOptions options, QObject* parent)
    : QObject(parent), c_(c), o_(std::move(options)), gate_(o_.token) {
  clock_.start();
  using Method = QHttpServerRequest::Method;
  const struct {
    const char* path;
    const char* file;
    const char* mime;
  } files[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/app.js", "app.js", "text/javascript; charset=utf-8"},
      {"/control.js", "control.js", "text/javascript; charset=utf-8"},
      {"/style.css", "style.css", "text/css; charset=utf-8"},
      {"/uPlot.iife.min.js", "uPlot.iife.min.js", "text/javascript; charset=utf-8"},
      {"/uPlot.min.css", "uPlot.min.css", "text/css; charset=utf-8"},
  };
  for (const auto& f : files) {
    const QString name = QString::fromLatin1(f.file);
    const QByteArray mime = f.mime;
    http_.route(QString::fromLatin1(f.path), Method::Get,
                [this, name, mime](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                  serve_resource(q, std::move(r), name, mime);
                });
  }
  http_.route("/api/status", Method::Get,
              [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                const Admission a = admit(q, false);
                if (!a.granted) return refuse(std::move(r), a);
                if (!last_) return r.write(Status_::ServiceUnavailable);
                r.write(QByteArray::fromStdString(status_json(*last_, last_wall_ms_)),
                        {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
              });
  http_.route("/api/stop", Method::Post,
              [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                serve_stop(q, std::move(r));
              });
  http_.route("/journal.csv", Method::Get,
              [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                serve_journal(q, std::move(r));
              });
  // Qt upgrades a request to a WebSocket only after a route has taken it. A
  // foreign page is answered here, before the upgrade, so that its browser
  // sees the refusal; whatever gets through is checked again on the socket.
  http_.route("/ws", Method::Get, [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
    const QByteArray host = q.value("host");
    if (q.value("upgrade").toLower() != "websocket")
      r.write(Status_::UpgradeRequired);
    else if (!origin_allowed(q.value("origin").toStdString(), host.toStdString()) ||
             (!o_.token_required && !host_is_loopback(host.toStdString())))
      r.write(QByteArray(kWrongOrigin), "text/plain; charset=utf-8", Status_::Forbidden);
  });
  if (o_.control) add_control_routes();
  http_.setMissingHandler(
      [](const QHttpServerRequest&, QHttpServerResponder&& r) { r.write(Status_::NotFound); });
  connect(&http_, &QHttpServer::newWebSocketConnection, this, &WebServer::accept_sockets);
}

WebServer::~WebServer() {
  c_.remove_observer(this);
  for (QWebSocket* ws : clients_) {
    ws->disconnect(this);
    ws->abort();
  }
}

std::string WebServer::observer_name() const { return texts::kObserverName; }

bool WebServer::start(std::string& error) {
  const QHostAddress address(QString::fromStdString(o_.address.host));
  if (address.isNull()) {
    error = "--web: '" + o_.address.host + "' is not an IP address of this machine";
    return false;
  }
  port_ = http_.listen(address, static_cast<quint16>(o_.address.port));
  if (port_ == 0) {
    error = "--web: cannot listen on " + o_.address.host + ":" + std::to_string(o_.address.port);
    return false;
  }
  return true;
}

std::vector<QString> WebServer::page_urls() const {
  const QHostAddress address(QString::fromStdString(o_.address.host));
  std::vector<QString> hosts;
  if (address == QHostAddress(QHostAddress::AnyIPv4) ||
      address == QHostAddress(QHostAddress::AnyIPv6)) {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
      if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
        hosts.push_back(a.toString());
  } else {
    hosts.push_back(address.toString());
  }
  std::vector<QString> urls;
  for (const QString& h : hosts) {
    QString url = "http://" + QString::fromUtf8(url_host(h)) + ":" + QString::number(port_) + "/";
    if (!o_.token.empty()) url += "?token=" + QString::fromStdString(o_.token);
    urls.push_back(url);
  }
  return urls;
}

WebServer::Admission WebServer::admit(const QHttpServerRequest& q, bool check_origin) {
  Admission a;
  const std::string host = q.value("host").toStdString();
  a.why = kWrongOrigin;
  if (check_origin && !origin_allowed(q.value("origin").toStdString(), host)) return a;
  if (!o_.token_required) {
    // On loopback only a loopback name: a foreign site that points its own
    // name at 127.0.0.1 reaches the port, but not with that Host.
    a.granted = host_is_loopback(host);
    return a;
  }
  a.why = kNeedToken;
  const std::string presented = token_of(q, a.token_in_query);
  const TokenGate::Verdict v =
      gate_.check(q.remoteAddress().toString().toStdString(), presented, monotonic_ms());
  switch (v.access) {
    case Access::Granted:
      a.granted = true;
      break;
    case Access::Missing:
      a.refusal = Status_::Unauthorized;
      break;
    case Access::Wrong:
      a.refusal = Status_::Forbidden;
      break;
    case Access::Wait:
      a.refusal = Status_::TooManyRequests;
      a.wait_ms = v.wait_ms;
      a.why = kWait;
      break;
  }
  return a;
}

void WebServer::refuse(QHttpServerResponder&& r, const Admission& a) {
  const QByteArray text(a.why);
  const QByteArray retry = QByteArray::number((a.wait_ms + 999) / 1000);
  if (a.refusal == Status_::TooManyRequests)
    r.write(text, {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", retry}},
            a.refusal);
  else
    r.write(text, "text/plain; charset=utf-8", a.refusal);
}

void WebServer::serve_resource(const QHttpServerRequest& q, QHttpServerResponder&& r,
                               const QString& name, const QByteArray& mime) {
  const Admission a = admit(q, false);
  if (!a.granted) return refuse(std::move(r), a);
  QFile f(":/web/" + name);
  if (!f.open(QIODevice::ReadOnly)) return r.write(Status_::NotFound);
  const QByteArray body = f.readAll();
  if (!a.token_in_query) {
    r.write(body, {{"Content-Type", mime}, {"Cache-Control", "no-store"}});
    return;
  }
  // The page opened with the token keeps it as a cookie that only this
  // server sees and no script reads; the page's own requests then carry it.
  const QByteArray cookie = QByteArray(kTokenCookie) + "=" + QByteArray::fromStdString(o_.token) +
                            "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000";
  r.write(body, {{"Content-Type", mime}, {"Cache-Control", "no-store"}, {"Set-Cookie", cookie}});
}

void WebServer::serve_stop(const QHttpServerRequest& q, QHttpServerResponder&& r) {
  const Admission a = admit(q, true);
  if (!a.granted) return refuse(std::move(r), a);
  // A port message box runs its own event loop inside a handler; the stop
  // waits for the page to ask again rather than cut into that handler.
  if (c_.in_tick || c_.message_open) {
    r.write(QByteArray(kBusy),
            {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "1"}},
            Status_::ServiceUnavailable);
    return;
  }
  o_.act([this] { remote_stop(c_); });
  r.write(QByteArray::fromStdString(last_ ? status_json(*last_, last_wall_ms_) : "{}"),
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
}

void WebServer::serve_journal(const QHttpServerRequest& q, QHttpServerResponder&& r) {
  const Admission a = admit(q, false);
  if (!a.granted) return refuse(std::move(r), a);
  const std::filesystem::path day = o_.journal_today();
  QFile f(QString::fromStdString(day.string()));
  // A day without events has no file yet: an empty download, not an error.
  const QByteArray body = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  const QByteArray disposition =
      "attachment; filename=\"" + QByteArray::fromStdString(day.filename().string()) + "\"";
  r.write(body, {{"Content-Type", "text/csv; charset=utf-8"},
                 {"Content-Disposition", disposition},
                 {"Cache-Control", "no-store"}});
}

void WebServer::accept_sockets() {
  while (http_.hasPendingWebSocketConnections())
    admit_socket(http_.nextPendingWebSocketConnection().release());
}

void WebServer::admit_socket(QWebSocket* ws) {
  ws->setParent(this);
  const QNetworkRequest rq = ws->request();
  const std::string host = rq.rawHeader("Host").toStdString();
  bool granted = ws->requestUrl().path() == QStringLiteral("/ws") &&
                 origin_allowed(ws->origin().toStdString(), host);
  if (granted && !o_.token_required) granted = host_is_loopback(host);
  if (granted && o_.token_required) {
    std::string presented =
        QUrlQuery(ws->requestUrl()).queryItemValue(QStringLiteral("token")).toStdString();
    if (presented.empty()) presented = token_from_cookie(rq.rawHeader("Cookie").toStdString());
    granted =
        gate_.check(ws->peerAddress().toString().toStdString(), presented, monotonic_ms()).access ==
        Access::Granted;
  }
  if (!granted) {
    ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromUtf8(kNeedToken));
    ws->deleteLater();
    return;
  }
  // The page sends nothing; whatever a client sends is kept small.
  ws->setMaxAllowedIncomingMessageSize(1024);
  ws->setMaxAllowedIncomingFrameSize(1024);
  connect(ws, &QWebSocket::disconnected, this, [this, ws] { drop(ws); });
  clients_.push_back(ws);
  const long long wall = o_.wall_ms();
  send(ws, history_message(history_, wall));
  if (last_) send(ws, status_message(*last_, last_wall_ms_, std::nullopt, std::nullopt));
}

void WebServer::send(QWebSocket* ws, const std::string& message) {
  ws->sendTextMessage(QString::fromStdString(message));
}

void WebServer::drop(QWebSocket* ws) {
  clients_.remove(ws);
  ws->disconnect(this);
  ws->abort();
  ws->deleteLater();
}

void WebServer::status_changed(const Status& s) {
  const long long wall = o_.wall_ms();
  const std::optional<ChartPoint> point = history_.take(s, wall);
  last_ = s;
  last_wall_ms_ = wall;
  if (clients_.empty()) return;
  const QString text = QString::fromStdString(status_message(s, wall, point, history_.new_stop()));
  // A client that has not taken the messages before this one is not waited
  // for: its connection is dropped and the page reconnects when it can.
  std::vector<QWebSocket*> slow;
  for (QWebSocket* ws : clients_) {
    if (ws->bytesToWrite() > kMaxPendingBytes)
      slow.push_back(ws);
    else
      ws->sendTextMessage(text);
  }
  for (QWebSocket* ws : slow) drop(ws);
}

}  // namespace fluvert::web
