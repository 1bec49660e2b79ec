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
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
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

// As much of size bytes as the kernel takes at once without waiting (0
// where the system has no such write, on a descriptor of -1, or on an error:
// then the bytes go the slow way, through Qt's buffer on the server's thread).
qsizetype send_direct(int fd, const char* data, qsizetype size) {
#if defined(Q_OS_LINUX)
  if (fd < 0 || size <= 0) return 0;
  const ssize_t n = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  return n > 0 ? static_cast<qsizetype>(n) : 0;
#else
  (void)fd;
  (void)data;
  (void)size;
  return 0;
#endif
}

// A descriptor of the socket's own, for writes from the event thread: Qt
// closes its descriptor when the connection ends, and this one stays until
// the page is out of the list. -1 where that cannot be had.
int own_descriptor(const QTcpSocket& s) {
#if defined(Q_OS_LINUX)
  const auto fd = s.socketDescriptor();
  return fd < 0 ? -1 : ::fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
#else
  (void)s;
  return -1;
#endif
}

void close_descriptor(int fd) {
#if defined(Q_OS_LINUX)
  if (fd >= 0) ::close(fd);
#else
  (void)fd;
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
  // From the event thread, after each event: the snapshot goes into the
  // history, and its message, made and framed once, straight to the kernel
  // for every page that has nothing waiting (the whole frame, or what the
  // kernel takes). Only a page whose frame could not go out whole, or that
  // had bytes waiting already, is handed the rest, and only then is the
  // server's thread woken.
  void hand_over(const Status& s, long long wall_ms);
  std::string latest_status_json() {
    const std::lock_guard lock(lock_);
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
  // A frame the event thread could not write whole, for the server's thread.
  struct Handed {
    QByteArray frame;
    qsizetype from = 0;        // the kernel has taken the bytes before: the rest must follow
    std::uint64_t points = 0;  // the points and stops the page has had with it
    std::uint64_t stops = 0;
  };
  struct Page {
    QTcpSocket* tcp = nullptr;  // a child of the front, until drop() takes it
    std::string peer;
    std::string in;  // what the page sent, up to a whole frame
    // The event thread writes here (own_descriptor); closed under lock_
    // once the page is out of the list, never before.
    int fd = -1;
    // The rest is under lock_ (written on the server's thread, except
    // points, stops, waiting and handed, which the event thread writes too).
    bool closing = false;  // our close frame is on its way: nothing more goes out
    bool behind = false;
    long long behind_since_ms = 0;
    std::uint64_t points = 0;  // the points and stops it has had
    std::uint64_t stops = 0;
    // Bytes wait for the page, in Qt's buffer or handed: a new frame goes
    // behind them, never beside them.
    bool waiting = false;
    qint64 unsent = 0;  // in Qt's buffer at the last look
    std::vector<Handed> handed;
  };
  // The history message for pages that connect, with the points and stops it holds.
  struct HistoryFrame {
    QByteArray frame;
    std::uint64_t points = 0;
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
  // On the server's thread with lock_ held: what was handed to the page,
  // then the frame, each whole and in order.
  void send_now(Page& p, const QByteArray& frame);
  // The frames the event thread handed to the page, as it would have sent
  // them: a begun one in any case, the others unless the page is behind.
  void take_handed(Page& p);
  // Bytes from `from` on, to the kernel while Qt holds nothing for the page.
  void put(Page& p, const QByteArray& frame, qsizetype from);
  void settle(Page& p);
  void fall_behind(Page& p);
  // Woken by hand_over(): every page's handed frames.
  void deliver();
  void written(Page& p);
  void caught_up(Page& p);
  void drop(QTcpSocket* s);
  void sweep();
  // The sweeper runs while a connection has a deadline or a page is behind.
  void sweep_soon();
  void give_memory_back();
  // With lock_ held, let go while the message is written: one history for
  // every page that connects until the next point.
  const QByteArray& history_for_new_page(std::unique_lock<std::mutex>& lock);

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
  // What both threads touch: the list of pages (changed on the server's
  // thread only), their state of sending, the history, the latest snapshot.
  // Held for short work only, never across a wait, and never by the
  // server's thread while it waits for the event thread.
  std::mutex lock_;
  std::list<Page> clients_;
  PageHistory history_;
  std::optional<Status> last_;
  StatusParts status_parts_;  // of the message after each event (event thread)
  long long last_wall_ms_ = 0;
  HistoryFrame history_frame_;
  bool wake_asked_ = false;  // a deliver() is on its way to the server's thread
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
  std::vector<QTcpSocket*> pages;
  {
    const std::lock_guard lock(lock_);
    for (Page& p : clients_) {
      pages.push_back(p.tcp);
      close_descriptor(p.fd);
    }
    clients_.clear();
    client_count = 0;
  }
  for (QTcpSocket* s : pages) {
    s->disconnect(this);
    s->abort();
  }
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
  if (!pages_.open(peer, is_local(peer))) {
    s->write(
        QByteArray::fromStdString(websocket_close_frame(kClosePolicyViolated, texts::kTooMany)));
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromHost();
    return;
  }
  Page* page = nullptr;
  {
    std::unique_lock lock(lock_);
    const QByteArray& history = history_for_new_page(lock);
    Page& p = clients_.emplace_back();
    page = &p;
    p.tcp = s;
    p.peer = peer;
    p.in = std::move(rest);
    p.fd = own_descriptor(*s);
    p.points = history_frame_.points;
    p.stops = history_frame_.stops;
    client_count = clients_.size();
    // The history and the latest snapshot, then every message after it.
    send_now(p, history);
    if (last_)
      send_now(p, frame_of(status_message(*last_, last_wall_ms_, std::nullopt, std::nullopt)));
  }
  // Pages live in a list: the element stays where it is until drop() takes it out.
  connect(s, &QTcpSocket::readyRead, this, [this, page] { read_page(*page); });
  connect(s, &QTcpSocket::disconnected, this, [this, s] { drop(s); });
  connect(s, &QTcpSocket::bytesWritten, this, [this, page] { written(*page); });
  if (!page->in.empty() || s->bytesAvailable() > 0) read_page(*page);
}

const QByteArray& Front::history_for_new_page(std::unique_lock<std::mutex>& lock) {
  for (int tries = 0;
       history_frame_.frame.isNull() || history_frame_.points != history_.points_taken() ||
       history_frame_.stops != history_.stops_taken();
       ++tries) {
    const std::uint64_t points = history_.points_taken();
    const std::uint64_t stops = history_.stops_taken();
    if (tries == 2) {
      // Points keep coming while it is written: written with the lock held.
      history_frame_ = {frame_of(history_message(history_, o_.wall_ms())), points, stops};
      break;
    }
    const std::vector<ChartPoint> chart = history_.for_new_page(o_.wall_ms());
    const std::vector<StopMark> marks = history_.stops();
    const long long started = history_.run_started_wall_ms();
    lock.unlock();
    QByteArray frame = frame_of(history_message(chart, started, marks));
    lock.lock();
    history_frame_ = {std::move(frame), points, stops};
  }
  return history_frame_.frame;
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
      const std::lock_guard lock(lock_);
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
  {
    const std::lock_guard lock(lock_);
    send_now(p, QByteArray::fromStdString(websocket_close_frame(code, {})));
    p.closing = true;
  }
  p.in.clear();
  p.tcp->disconnectFromHost();  // once what is queued has gone
}

void Front::put(Page& p, const QByteArray& frame, qsizetype from) {
  if (p.tcp->state() != QAbstractSocket::ConnectedState) return;
  // Straight to the kernel while Qt holds nothing unsent for this page:
  // through Qt's buffer, every write arms and then disarms the socket's
  // write notifier, which costs the event loop a pass over every socket
  // it watches. What the kernel does not take now waits in Qt's buffer.
  if (p.tcp->bytesToWrite() == 0)
    from += send_direct(p.fd, frame.constData() + from, frame.size() - from);
  if (from < frame.size()) {
    p.tcp->write(frame.constData() + from, frame.size() - from);
    p.waiting = true;
  }
}

void Front::take_handed(Page& p) {
  for (const Handed& h : p.handed) {
    if (h.from > 0) {
      put(p, h.frame, h.from);
      continue;
    }
    if (p.closing || p.behind) continue;
    if (p.tcp->bytesToWrite() > WebServer::kMaxPendingBytes) {
      fall_behind(p);
      continue;
    }
    put(p, h.frame, 0);
    p.points = h.points;
    p.stops = h.stops;
  }
  p.handed.clear();
}

void Front::send_now(Page& p, const QByteArray& frame) {
  // A whole frame at once, behind what waits and between the others (the
  // answers to a ping or a close).
  take_handed(p);
  if (!p.closing) put(p, frame, 0);
  settle(p);
}

void Front::settle(Page& p) {
  p.unsent = p.tcp->bytesToWrite();
  p.waiting = p.unsent > 0 || !p.handed.empty();
}

void Front::fall_behind(Page& p) {
  p.behind = true;
  p.behind_since_ms = now_ms();
  sweep_soon();
}

void Front::deliver() {
  const std::lock_guard lock(lock_);
  wake_asked_ = false;
  qint64 largest = 0;
  for (Page& p : clients_) {
    if (!p.handed.empty()) {
      take_handed(p);
      settle(p);
    }
    largest = std::max(largest, p.unsent);
  }
  largest_queue = largest;
}

void Front::written(Page& p) {
  const std::lock_guard lock(lock_);
  settle(p);
  caught_up(p);
}

void Front::caught_up(Page& p) {
  if (!p.behind || !last_ || p.tcp->bytesToWrite() > WebServer::kMaxPendingBytes / 2) return;
  take_handed(p);
  p.behind = false;
  send_now(p, frame_of(catch_up_message(*last_, last_wall_ms_, history_.since(p.points),
                                        history_.stops_since(p.stops))));
  p.points = history_.points_taken();
  p.stops = history_.stops_taken();
}

void Front::drop(QTcpSocket* s) {
  {
    const std::lock_guard lock(lock_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
      if (it->tcp == s) {
        pages_.close(it->peer);
        close_descriptor(it->fd);
        clients_.erase(it);
        break;
      }
    client_count = clients_.size();
  }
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
  bool wake = false;
  {
    const std::lock_guard lock(lock_);
    const std::optional<ChartPoint> point = history_.take(s, wall_ms);
    last_ = s;
    last_wall_ms_ = wall_ms;
    if (clients_.empty()) return;
    // Made and framed once; every page gets the same bytes.
    const QByteArray frame =
        frame_of(status_message(s, wall_ms, point, history_.new_stop(), &status_parts_));
    const std::uint64_t points = history_.points_taken();
    const std::uint64_t stops = history_.stops_taken();
    qint64 largest = 0;
    for (Page& p : clients_) {
      largest = std::max(largest, p.unsent);
      if (p.closing || p.behind) continue;
      const qsizetype sent = p.waiting ? 0 : send_direct(p.fd, frame.constData(), frame.size());
      if (sent < frame.size()) {
        p.handed.push_back({frame, sent, points, stops});
        p.waiting = true;
        wake = true;
        // Begun, the frame goes whole whatever comes.
        if (sent == 0) continue;
      }
      p.points = points;
      p.stops = stops;
    }
    largest_queue = largest;
    wake = wake && !wake_asked_;
    if (wake) wake_asked_ = true;
  }
  if (wake)
    QMetaObject::invokeMethod(
        this, [this] { deliver(); }, Qt::QueuedConnection);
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
