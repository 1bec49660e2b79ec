#include "frontends/web/web_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>

#include "frontends/web/history.h"
#include "frontends/web/messages.h"
#include "frontends/web/texts.h"
#include "frontends/web/websocket.h"
#include "port/start_stop.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#endif

namespace fluvert::web {

namespace {

QByteArray url_host(const QString& host) {
  return (host.contains(':') ? "[" + host + "]" : host).toUtf8();
}

template <class Socket>
std::string peer_of(const Socket& s) {
  return s.peerAddress().toString().toStdString();
}

// This machine itself: its pages have only the caps in all.
bool is_local(const std::string& peer) {
  return QHostAddress(QString::fromStdString(peer)).isLoopback();
}

bool is_api(const RequestHead& h) { return h.path.starts_with("/api/"); }

// A refusal: plain text for the page's own requests, a small page for a person.
Reply refusal(const RequestHead& h, int status, const char* title, const char* what_to_do) {
  if (!is_api(h)) return refusal_page(status, title, what_to_do);
  Reply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = title;
  return r;
}

// As far as the hard limit allows, so that the journal and the log still
// open while many connections are open (the caps keep them well below).
void raise_file_limit() {
#if defined(Q_OS_UNIX)
  rlimit l{};
  if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
    l.rlim_cur = l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
  }
#endif
}

}  // namespace

// The server's half on its own thread: the listening socket, the
// connections and their limits, the pages' WebSockets and the history.
class Front : public QObject {
 public:
  Front(const WebOptions& o, std::vector<Route> routes)
      : o_(o),
        routes_(std::move(routes)),
        gate_(o.token),
        connections_(WebServer::kMaxConnections, WebServer::kMaxConnectionsPerPeer),
        pages_(WebServer::kMaxClients, WebServer::kMaxClientsPerPeer),
        handshakes_(WebServer::kHandshakesPerSecond, WebServer::kHandshakeBurst) {}

  // On the server's thread: makes the sockets and listens.
  bool open(std::string& error, quint16& port);
  // On the server's thread: closes everything.
  void close_all();
  // From the event thread: a snapshot for the pages. With no page open the
  // server's thread is not woken for it; the snapshots wait (a few at most)
  // until a page, a request or their number asks for them.
  void hand_over(const Status& s, long long wall_ms);
  std::string latest_status_json() {
    take_handed();
    return last_ ? status_json(*last_, last_wall_ms_) : std::string("{}");
  }

  std::atomic<std::size_t> client_count{0};
  std::atomic<qint64> largest_queue{0};

 private:
  struct Connection {
    std::string peer;
    std::string buffer;
    std::size_t scanned = 0;
    long long deadline_ms = 0;
    bool answered = false;  // the request is complete: nothing more is read
    long long drain_left = 0;
    std::unique_ptr<QFile> file;
  };
  struct Page {
    QTcpSocket* tcp = nullptr;  // a child of the front, until drop() takes it
    std::string peer;
    std::string in;        // what the page sent, up to a whole frame
    bool closing = false;  // our close frame is on its way: nothing more goes out
    bool behind = false;
    long long behind_since_ms = 0;
    std::uint64_t points = 0;  // the points and stops it has had
    std::uint64_t stops = 0;
  };
  struct Admission {
    bool granted = false;
    int refusal = 403;
    long long wait_ms = 0;
    bool token_in_query = false;
    const char* title = texts::kWrongOrigin;
    const char* what_to_do = texts::kWrongOriginWhat;
  };

  // A snapshot the event thread handed over.
  void take(const Status& s, long long wall_ms);
  // On the server's thread: every snapshot handed over and not yet taken, in order.
  void take_handed();
  long long now_ms() const { return clock_.elapsed(); }
  void accept();
  void read(QTcpSocket* s);
  void refuse_request(QTcpSocket* s, Connection& c, int status);
  void dispatch(QTcpSocket* s, Connection& c, Call call);
  void upgrade(QTcpSocket* s, Connection& c, const RequestHead& head, std::string rest);
  void answer(const QPointer<QTcpSocket>& s, Reply r);
  void send_file_part(QTcpSocket* s, Connection& c);
  void forget(QTcpSocket* s);
  void evict_oldest_idle();
  Admission admit(const RequestHead& h, const std::string& peer, Check check);
  Reply refusal_of(const RequestHead& h, const Admission& a) const;
  void read_page(Page& p);
  void close_page(Page& p, int code);
  void send_to(Page& p, const QByteArray& frame);
  void send_now(Page& p, const QByteArray& frame);
  void caught_up(Page& p);
  void drop(QTcpSocket* s);
  void sweep();
  // The sweeper runs while a connection has a deadline or a page is behind.
  void sweep_soon();
  void give_memory_back();
  const QByteArray& shared_history();

  WebOptions o_;
  std::vector<Route> routes_;
  HttpLimits limits_;
  TokenGate gate_;
  ConnectionCount connections_;
  ConnectionCount pages_;
  RateBudget handshakes_;
  QElapsedTimer clock_;
  QTcpServer* server_ = nullptr;
  QTimer* sweeper_ = nullptr;
  QTimer* trimmer_ = nullptr;
  std::unordered_map<QTcpSocket*, Connection> open_;
  std::list<Page> clients_;
  PageHistory history_;
  std::optional<Status> last_;
  StatusParts status_parts_;  // of the message after each event
  long long last_wall_ms_ = 0;
  QByteArray history_frame_;
  bool history_valid_ = false;
  // The snapshots the event thread handed over, not yet taken.
  struct Handed {
    Status status;
    long long wall_ms = 0;
  };
  std::mutex handed_lock_;
  std::vector<Handed> snapshots_;
  bool wake_asked_ = false;  // a take_handed() is on its way to the server's thread
};

namespace {

QByteArray frame_of(const std::string& message) {
  return QByteArray::fromStdString(websocket_text_frame(message));
}

}  // namespace

bool Front::open(std::string& error, quint16& port) {
  clock_.start();
  server_ = new QTcpServer(this);
  connect(server_, &QTcpServer::newConnection, this, &Front::accept);
  sweeper_ = new QTimer(this);
  sweeper_->setInterval(250);
  connect(sweeper_, &QTimer::timeout, this, &Front::sweep);
  trimmer_ = new QTimer(this);
  trimmer_->setSingleShot(true);
  trimmer_->setInterval(1000);
  connect(trimmer_, &QTimer::timeout, this, &Front::give_memory_back);
  // A burst of connections waits for its turn in the kernel, not dropped.
  server_->setListenBacklogSize(static_cast<int>(WebServer::kMaxConnections));
  const QHostAddress address(QString::fromStdString(o_.address.host));
  if (!server_->listen(address, static_cast<quint16>(o_.address.port))) {
    error = "--web: cannot listen on " + o_.address.host + ":" + std::to_string(o_.address.port) +
            " (" + server_->errorString().toStdString() + ")";
    return false;
  }
  port = server_->serverPort();
  return true;
}

void Front::close_all() {
  for (Page& p : clients_) {
    p.tcp->disconnect(this);
    p.tcp->abort();
  }
  clients_.clear();
  for (auto& [s, c] : open_) {
    s->disconnect(this);
    s->abort();
  }
  open_.clear();
  // Children of this object, sockets included, here on their own thread (a
  // child may delete another: the pointers say which are left).
  std::vector<QPointer<QObject>> children_left(children().begin(), children().end());
  for (QPointer<QObject>& child : children_left) delete child.data();
  server_ = nullptr;
}

void Front::accept() {
  while (server_->hasPendingConnections()) {
    QTcpSocket* s = server_->nextPendingConnection();
    s->setParent(this);
    const std::string peer = peer_of(*s);
    // All taken: the connection that has waited longest without a complete
    // request makes room, so that idle connections from many addresses do
    // not lock out a phone that asks at once.
    if (connections_.full() && connections_.peer_below_cap(peer)) evict_oldest_idle();
    if (!connections_.open(peer)) {
      // Past a cap: a short answer and the connection closed at once.
      Reply r = refusal_page(503, texts::kTooMany, texts::kTooManyWhat);
      r.headers.emplace_back("Retry-After", "5");
      s->write(QByteArray::fromStdString(response_head(r, r.body.size()) + r.body));
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      s->disconnectFromHost();
      continue;
    }
    // The socket keeps no more than a head and a body; the rest waits in
    // the network until it is read (or the connection is closed).
    s->setReadBufferSize(static_cast<qint64>(limits_.max_head + limits_.max_body + 4096));
    Connection& c = open_[s];
    c.peer = peer;
    c.deadline_ms = now_ms() + WebServer::kHeadTimeoutMs;
    sweep_soon();
    connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
      forget(s);
      s->deleteLater();
    });
    connect(s, &QTcpSocket::bytesWritten, this, [this, s] {
      const auto it = open_.find(s);
      if (it != open_.end() && it->second.file) send_file_part(s, it->second);
    });
    if (s->bytesAvailable() > 0) read(s);
  }
}

void Front::evict_oldest_idle() {
  QTcpSocket* oldest = nullptr;
  long long deadline = 0;
  for (const auto& [s, c] : open_)
    if (!c.answered && (!oldest || c.deadline_ms < deadline)) {
      oldest = s;
      deadline = c.deadline_ms;
    }
  if (!oldest) return;
  forget(oldest);
  oldest->disconnect(this);
  oldest->abort();
  oldest->deleteLater();
}

void Front::forget(QTcpSocket* s) {
  const auto it = open_.find(s);
  if (it == open_.end()) return;
  connections_.close(it->second.peer);
  open_.erase(it);
}

void Front::read(QTcpSocket* s) {
  const auto it = open_.find(s);
  if (it == open_.end()) return;
  Connection& c = it->second;
  if (c.drain_left > 0) {
    // A refused body: taken off the network for a moment so that the
    // client sees the answer rather than a reset, then the end.
    c.drain_left -= s->skip(s->bytesAvailable());
    if (c.drain_left <= 0) s->abort();
    return;
  }
  if (c.answered) return;
  const std::size_t room = limits_.max_head + limits_.max_body + 1 - c.buffer.size();
  const QByteArray bytes = s->read(static_cast<qint64>(room));
  c.buffer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  HeadResult r = read_head(c.buffer, c.scanned, limits_);
  if (r.state == HeadResult::Refused) return refuse_request(s, c, r.status);
  if (r.state == HeadResult::More) return;
  if (c.buffer.size() < r.head_bytes + r.head.content_length) return;  // the body is on its way
  c.answered = true;
  c.deadline_ms = now_ms() + WebServer::kAnswerTimeoutMs;
  if (r.head.wants_websocket())
    return upgrade(s, c, r.head, c.buffer.substr(r.head_bytes + r.head.content_length));
  Call call;
  call.peer = c.peer;
  call.body = c.buffer.substr(r.head_bytes, r.head.content_length);
  call.head = std::move(r.head);
  c.buffer.clear();
  c.buffer.shrink_to_fit();
  dispatch(s, c, std::move(call));
}

void Front::refuse_request(QTcpSocket* s, Connection& c, int status) {
  c.answered = true;
  c.buffer.clear();
  c.buffer.shrink_to_fit();
  c.drain_left = 1024 * 1024;
  c.deadline_ms = now_ms() + 1000;
  Reply r = refusal_page(status, texts::kTooBig, texts::kTooBigWhat);
  if (status == 400 || status == 505)
    r = refusal_page(status, texts::kBadRequest, texts::kTooBigWhat);
  s->write(QByteArray::fromStdString(response_head(r, r.body.size()) + r.body));
}

Front::Admission Front::admit(const RequestHead& h, const std::string& peer, Check check) {
  Admission a;
  const std::string_view host = h.header("host");
  if (check != Check::Token && !origin_allowed(h.header("origin"), host)) return a;
  const bool command_on_loopback = check == Check::Command && !o_.token_required;
  if (!o_.token_required) {
    // On loopback only a loopback name: a foreign site that points its own
    // name at 127.0.0.1 reaches the port, but not with that Host.
    a.granted = host_is_loopback(host);
    if (a.granted && check == Check::Token && !o_.token.empty()) {
      // A page that operates the column needs the token on loopback too:
      // opened with it, it keeps it as the cookie its commands then carry.
      const std::string query = h.query_value("token");
      a.token_in_query = !query.empty() && tokens_equal(query, o_.token);
    }
    if (!a.granted || !command_on_loopback) return a;
    a.granted = false;
  }
  a.title = texts::kNeedToken;
  a.what_to_do = texts::kNeedTokenWhat;
  std::string presented = command_on_loopback ? std::string() : h.query_value("token");
  a.token_in_query = !presented.empty();
  if (presented.empty()) presented = token_from_authorization(h.header("authorization"));
  if (presented.empty()) presented = token_from_cookie(h.header("cookie"));
  const TokenGate::Verdict v = gate_.check(peer, presented, now_ms());
  switch (v.access) {
    case Access::Granted:
      a.granted = true;
      break;
    case Access::Missing:
      a.refusal = 401;
      break;
    case Access::Wrong:
      a.refusal = 403;
      a.title = texts::kWrongToken;
      break;
    case Access::Wait:
      a.refusal = 429;
      a.wait_ms = v.wait_ms;
      a.title = texts::kWait;
      break;
  }
  return a;
}

Reply Front::refusal_of(const RequestHead& h, const Admission& a) const {
  Reply r = refusal(h, a.refusal, a.title, a.what_to_do);
  if (a.refusal == 429)
    r.headers.emplace_back("Retry-After", std::to_string((a.wait_ms + 999) / 1000));
  return r;
}

void Front::dispatch(QTcpSocket* s, Connection&, Call call) {
  const QPointer<QTcpSocket> socket(s);
  const Respond respond = [this, socket](Reply r) { answer(socket, std::move(r)); };
  const Route* route = nullptr;
  std::string allowed;
  for (const Route& r : routes_) {
    if (r.prefix ? !call.head.path.starts_with(r.path) : r.path != call.head.path) continue;
    if (r.method == call.head.method && !route) route = &r;
    allowed += (allowed.empty() ? "" : ", ") + r.method;
  }
  if (allowed.empty())
    return respond(refusal(call.head, 404, texts::kNotFound, texts::kNotFoundWhat));
  if (!route) {
    Reply r = refusal(call.head, 405, texts::kNotFound, texts::kNotFoundWhat);
    r.headers.emplace_back("Allow", allowed);
    return respond(std::move(r));
  }
  const Admission a = admit(call.head, call.peer, route->check);
  if (!a.granted) {
    Reply r = refusal_of(call.head, a);
    if (route->refused) route->refused(call, r);
    return respond(std::move(r));
  }
  call.token_in_query = a.token_in_query;
  route->handler(call, respond);
}

void Front::answer(const QPointer<QTcpSocket>& socket, Reply r) {
  if (!socket) return;
  QTcpSocket* s = socket.data();
  const auto it = open_.find(s);
  if (it == open_.end()) return;
  Connection& c = it->second;
  if (!r.file.empty()) {
    auto f = std::make_unique<QFile>(QString::fromStdString(r.file.string()));
    // A day without events has no file yet: an empty download, not an error.
    const bool opened = f->open(QIODevice::ReadOnly);
    s->write(QByteArray::fromStdString(response_head(r, opened ? f->size() : 0)));
    if (opened && f->size() > 0) {
      c.file = std::move(f);
      return send_file_part(s, c);
    }
  } else {
    s->write(QByteArray::fromStdString(response_head(r, r.body.size()) + r.body));
  }
  s->disconnectFromHost();
}

void Front::send_file_part(QTcpSocket* s, Connection& c) {
  constexpr qint64 kPart = 64 * 1024;
  while (c.file && s->bytesToWrite() < kPart) {
    const QByteArray part = c.file->read(kPart);
    if (part.isEmpty()) {
      c.file.reset();
      s->disconnectFromHost();
      return;
    }
    s->write(part);
  }
}

void Front::upgrade(QTcpSocket* s, Connection& c, const RequestHead& head, std::string rest) {
  const QPointer<QTcpSocket> socket(s);
  if (head.path != "/ws")
    return answer(socket, refusal(head, 404, texts::kNotFound, texts::kNotFoundWhat));
  // A foreign page, a missing or wrong token: refused before the upgrade,
  // as a plain answer its browser sees.
  const Admission a = admit(head, c.peer, Check::TokenAndOrigin);
  if (!a.granted) return answer(socket, refusal_of(head, a));
  if (!pages_.room_for(c.peer, is_local(c.peer)) || !handshakes_.take(now_ms())) {
    Reply r = refusal(head, 503, texts::kTooMany, texts::kTooManyWhat);
    r.headers.emplace_back("Retry-After", "2");
    return answer(socket, std::move(r));
  }
  // A handshake as RFC 6455 asks for it; a browser's always is.
  if (head.header("sec-websocket-version") != "13") {
    Reply r = refusal(head, 426, texts::kBadRequest, texts::kTooBigWhat);
    r.headers.emplace_back("Sec-WebSocket-Version", "13");
    return answer(socket, std::move(r));
  }
  const std::string_view key = head.header("sec-websocket-key");
  if (!websocket_key_valid(key) || !connection_upgrades(head.header("connection")))
    return answer(socket, refusal(head, 400, texts::kBadRequest, texts::kTooBigWhat));
  // From here on the connection is the page's; it stays counted until its
  // socket goes.
  const std::string peer = c.peer;
  open_.erase(s);
  s->disconnect(this);
  auto counted = std::make_shared<bool>(true);
  const auto release = [this, peer, counted] {
    if (!*counted) return;
    *counted = false;
    connections_.close(peer);
  };
  connect(s, &QTcpSocket::disconnected, this, release);
  connect(s, &QObject::destroyed, this, release);
  s->write(QByteArray::fromStdString(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      websocket_accept(key) + "\r\n\r\n"));
  // The history and the latest snapshot a new page gets are up to date.
  take_handed();
  if (!pages_.open(peer, is_local(peer))) {
    s->write(
        QByteArray::fromStdString(websocket_close_frame(kClosePolicyViolated, texts::kTooMany)));
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromHost();
    return;
  }
  Page& p = clients_.emplace_back();
  p.tcp = s;
  p.peer = peer;
  p.in = std::move(rest);
  p.points = history_.points_taken();
  p.stops = history_.stops_taken();
  // Pages live in a list: the element stays where it is until drop() takes it out.
  connect(s, &QTcpSocket::readyRead, this, [this, page = &p] { read_page(*page); });
  connect(s, &QTcpSocket::disconnected, this, [this, s] { drop(s); });
  connect(s, &QTcpSocket::bytesWritten, this, [this, page = &p] { caught_up(*page); });
  client_count = clients_.size();
  // One history for every page that connects until the next point.
  send_now(p, shared_history());
  if (last_)
    send_to(p, frame_of(status_message(*last_, last_wall_ms_, std::nullopt, std::nullopt)));
  if (!p.in.empty() || s->bytesAvailable() > 0) read_page(p);
  // What came while the page was let in goes out to it now.
  take_handed();
}

const QByteArray& Front::shared_history() {
  if (!history_valid_) {
    history_frame_ = frame_of(history_message(history_, o_.wall_ms()));
    history_valid_ = true;
  }
  return history_frame_;
}

// The page sends nothing; a ping is answered, a close is answered and
// ends the connection, and a client that breaks the protocol or sends
// more than a small frame is closed with the reason.
void Front::read_page(Page& p) {
  constexpr std::size_t kMaxFrame = 1024;
  const QByteArray bytes = p.tcp->readAll();
  if (p.closing) return;
  p.in.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  ClientFrame f;
  int code = 0;
  for (;;) {
    const FrameRead r = take_client_frame(p.in, kMaxFrame, f, code);
    if (r == FrameRead::More) return;
    if (r == FrameRead::Error) return close_page(p, code);
    if (f.opcode == kOpPing) {
      send_now(p, QByteArray::fromStdString(websocket_frame(kOpPong, f.payload)));
    } else if (f.opcode == kOpClose) {
      // Its code comes back, or a plain "normal" when it sent none.
      int back = kCloseNormal;
      if (f.payload.size() >= 2)
        back = (static_cast<unsigned char>(f.payload[0]) << 8) |
               static_cast<unsigned char>(f.payload[1]);
      return close_page(p, back);
    }
  }
}

void Front::close_page(Page& p, int code) {
  if (p.closing) return;
  send_now(p, QByteArray::fromStdString(websocket_close_frame(code, {})));
  p.closing = true;
  p.in.clear();
  p.tcp->disconnectFromHost();  // once what is queued has gone
}

void Front::send_now(Page& p, const QByteArray& frame) {
  if (p.closing || p.tcp->state() != QAbstractSocket::ConnectedState) return;
  {
    // A whole frame at once, between the others (the answers to a ping or a
    // close), all on this thread.
    qsizetype sent = 0;
#if defined(Q_OS_LINUX)
    // Straight to the kernel while Qt holds nothing unsent for this page:
    // through Qt's buffer, every write arms and then disarms the socket's
    // write notifier, which costs the event loop a pass over every socket
    // it watches. What the kernel does not take now waits in Qt's buffer.
    if (p.tcp->bytesToWrite() == 0) {
      const ssize_t n = ::send(static_cast<int>(p.tcp->socketDescriptor()), frame.constData(),
                               static_cast<std::size_t>(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent = n;
    }
#endif
    if (sent < frame.size()) p.tcp->write(frame.constData() + sent, frame.size() - sent);
  }
}

void Front::send_to(Page& p, const QByteArray& frame) {
  if (p.behind) return;
  if (p.tcp->bytesToWrite() > WebServer::kMaxPendingBytes) {
    p.behind = true;
    p.behind_since_ms = now_ms();
    sweep_soon();
    return;
  }
  send_now(p, frame);
  p.points = history_.points_taken();
  p.stops = history_.stops_taken();
}

void Front::caught_up(Page& p) {
  if (!p.behind || !last_ || p.tcp->bytesToWrite() > WebServer::kMaxPendingBytes / 2) return;
  p.behind = false;
  send_now(p, frame_of(catch_up_message(*last_, last_wall_ms_, history_.since(p.points),
                                        history_.stops_since(p.stops))));
  p.points = history_.points_taken();
  p.stops = history_.stops_taken();
}

void Front::drop(QTcpSocket* s) {
  for (auto it = clients_.begin(); it != clients_.end(); ++it)
    if (it->tcp == s) {
      pages_.close(it->peer);
      clients_.erase(it);
      break;
    }
  client_count = clients_.size();
  s->disconnect(this);
  s->abort();
  s->deleteLater();
  trimmer_->start();
}

// What the pages that left held goes back to the system, not only to the
// allocator's free lists.
void Front::give_memory_back() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void Front::sweep_soon() {
  if (!sweeper_->isActive()) sweeper_->start();
}

void Front::sweep() {
  const long long now = now_ms();
  std::vector<QTcpSocket*> late;
  for (auto& [s, c] : open_)
    if (now > c.deadline_ms) late.push_back(s);
  for (QTcpSocket* s : late) s->abort();
  std::vector<QTcpSocket*> behind;
  for (const Page& p : clients_)
    if (p.behind && now - p.behind_since_ms > WebServer::kBehindDropMs) behind.push_back(p.tcp);
  for (QTcpSocket* s : behind) drop(s);
  const bool waiting =
      std::any_of(clients_.begin(), clients_.end(), [](const Page& p) { return p.behind; });
  if (open_.empty() && !waiting) sweeper_->stop();
}

void Front::hand_over(const Status& s, long long wall_ms) {
  // Waiting snapshots are kept to a few: then the server's thread takes them.
  constexpr std::size_t kMostWaiting = 16;
  bool wake = false;
  {
    const std::lock_guard lock(handed_lock_);
    snapshots_.push_back({s, wall_ms});
    wake = !wake_asked_ && (client_count > 0 || snapshots_.size() >= kMostWaiting);
    if (wake) wake_asked_ = true;
  }
  if (wake)
    QMetaObject::invokeMethod(
        this, [this] { take_handed(); }, Qt::QueuedConnection);
}

void Front::take_handed() {
  std::vector<Handed> taken;
  {
    const std::lock_guard lock(handed_lock_);
    taken.swap(snapshots_);
    wake_asked_ = false;
  }
  for (const Handed& h : taken) take(h.status, h.wall_ms);
}

void Front::take(const Status& s, long long wall_ms) {
  const std::optional<ChartPoint> point = history_.take(s, wall_ms);
  if (point) history_valid_ = false;
  last_ = s;
  last_wall_ms_ = wall_ms;
  if (clients_.empty()) return;
  // Made and framed once; every page gets the same bytes.
  const QByteArray frame =
      frame_of(status_message(s, wall_ms, point, history_.new_stop(), &status_parts_));
  qint64 largest = 0;
  for (Page& p : clients_) {
    send_to(p, frame);
    largest = std::max(largest, p.tcp->bytesToWrite());
  }
  largest_queue = largest;
}

WebServer::WebServer(Core& c, WebOptions options, QObject* parent)
    : QObject(parent), c_(c), o_(std::move(options)) {
  add_own_routes();
}

WebServer::~WebServer() {
  c_.remove_observer(this);
  if (thread_ && thread_->isRunning()) {
    QMetaObject::invokeMethod(
        front_, [f = front_] { f->close_all(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
  }
  delete front_;
}

void WebServer::add_route(Route r) { routes_.push_back(std::move(r)); }

void WebServer::add_own_routes() {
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
      {"/favicon.ico", "favicon.svg", "image/svg+xml"},
      {"/favicon.svg", "favicon.svg", "image/svg+xml"},
  };
  for (const auto& f : files) {
    QFile file(":/web/" + QString::fromLatin1(f.file));
    const std::string body = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "";
    const std::string mime = f.mime;
    add_route(
        {"GET", f.path, Check::Token, [this, body, mime](const Call& call, const Respond& respond) {
           Reply r;
           r.content_type = mime;
           r.body = body;
           // The page opened with the token keeps it as a cookie that only this
           // server sees and no script reads; the page's own requests then carry it.
           if (call.token_in_query)
             r.headers.emplace_back("Set-Cookie", std::string(kTokenCookie) + "=" + o_.token +
                                                      "; Path=/; HttpOnly; SameSite=Strict; "
                                                      "Max-Age=31536000");
           respond(std::move(r));
         }});
  }
  add_route({"GET", "/api/status", Check::Token, [this](const Call&, const Respond& respond) {
               Reply r;
               const std::string body = latest_status_json();
               if (body == "{}") r.status = 503;
               r.content_type = "application/json";
               r.body = body;
               respond(std::move(r));
             }});
  add_route({"GET", "/journal.csv", Check::Token, [this](const Call&, const Respond& respond) {
               Reply r;
               r.content_type = "text/csv; charset=utf-8";
               r.file = o_.journal_today();
               r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" +
                                                                 r.file.filename().string() + "\"");
               respond(std::move(r));
             }});
  add_route(
      {"POST", "/api/stop", Check::TokenAndOrigin, [this](const Call&, const Respond& respond) {
         enum Outcome { Stopped, AlreadyStopped, Busy };
         auto outcome = std::make_shared<Outcome>(Stopped);
         on_core(
             [this, outcome] {
               // A port message box runs its own event loop inside a handler; the
               // stop waits for the page to ask again rather than cut into it.
               if (c_.in_tick || c_.message_open)
                 *outcome = Busy;
               else if (!system_running(c_))
                 *outcome = AlreadyStopped;
               else
                 o_.act([this] { remote_stop(c_); });
             },
             [this, outcome, respond] {
               Reply r;
               if (*outcome == Busy) {
                 r.status = 503;
                 r.content_type = "text/plain; charset=utf-8";
                 r.body = texts::kBusy;
                 r.headers.emplace_back("Retry-After", "1");
                 return respond(std::move(r));
               }
               r.content_type = "application/json";
               r.body =
                   nlohmann::json{
                       {"result", *outcome == Stopped ? "stopped" : "already_stopped"},
                       {"message", *outcome == Stopped ? texts::kStopped : texts::kAlreadyStopped},
                       {"status", nlohmann::json::parse(latest_status_json())}}
                       .dump();
               respond(std::move(r));
             });
       }});
  // The upgrade itself is taken before the table; this answers a plain GET.
  add_route({"GET", "/ws", Check::Token, [](const Call&, const Respond& respond) {
               Reply r;
               r.status = 426;
               r.content_type = "text/plain; charset=utf-8";
               r.headers.emplace_back("Upgrade", "websocket");
               respond(std::move(r));
             }});
  if (o_.control) add_control_routes();
}

void WebServer::on_core(std::function<void()> job, std::function<void()> then) {
  Front* front = front_;
  QMetaObject::invokeMethod(
      this,
      [job = std::move(job), then = std::move(then), front] {
        job();
        QMetaObject::invokeMethod(front, then, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

std::string WebServer::observer_name() const { return texts::kObserverName; }

bool WebServer::start(std::string& error) {
  const QHostAddress address(QString::fromStdString(o_.address.host));
  if (address.isNull()) {
    error = "--web: '" + o_.address.host + "' is not an IP address of this machine";
    return false;
  }
  raise_file_limit();
  front_ = new Front(o_, routes_);
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("web page"));
  front_->moveToThread(thread_.get());
  thread_->start();
  bool ok = false;
  quint16 port = 0;
  QMetaObject::invokeMethod(
      front_, [&] { ok = front_->open(error, port); }, Qt::BlockingQueuedConnection);
  port_ = port;
  return ok;
}

void WebServer::status_changed(const Status& s) {
  // A copy of the snapshot is all the event thread does for the pages.
  if (front_) front_->hand_over(s, o_.wall_ms());
}

std::string WebServer::latest_status_json() const {
  return front_ ? front_->latest_status_json() : std::string("{}");
}

std::size_t WebServer::client_count() const { return front_ ? front_->client_count.load() : 0; }
qint64 WebServer::largest_queue() const { return front_ ? front_->largest_queue.load() : 0; }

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

}  // namespace fluvert::web
