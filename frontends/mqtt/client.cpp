#include "frontends/mqtt/client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#include "frontends/mqtt/texts.h"

namespace fluvert::mqtt {

namespace {

#if defined(_WIN32)
// How long one pass of the library's own loop may wait for the socket; a
// publish from the event thread wakes it at once.
constexpr int kLoopWaitMs = 200;
#else
// Without a wake-up pipe, how long the loop may sleep before it looks at
// what was handed over.
constexpr auto kUnwakeableWait = std::chrono::milliseconds(200);
#endif
// How long a clean stop may take to hand the last message and the
// disconnect to a slow broker before the connection is dropped.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);

#if !defined(_WIN32)
// Debian's certificate authorities (ca-certificates), hashed for OpenSSL.
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";
#endif

#if !defined(_WIN32)
// The fewest bytes a PUBLISH on a topic the filter matches takes: its fixed
// header, the topic's length, the topic's shortest name ("a/#" matches "a",
// "+" an empty level) and with MQTT 5 the length of its properties. A
// PUBACK is shorter: 4 bytes, 5 with MQTT 5's reason code.
int shortest_publish(const std::string& filter, bool v5) {
  std::string f = filter;
  if (f.ends_with('#')) f.pop_back();
  if (f.ends_with('/')) f.pop_back();
  const auto plus = std::count(f.begin(), f.end(), '+');
  return 4 + std::max(1, static_cast<int>(f.size()) - static_cast<int>(plus)) + (v5 ? 1 : 0);
}

bool bytes_waiting(int sock) {
  int n = 0;
  return ::ioctl(sock, FIONREAD, &n) == 0 && n > 0;
}
#endif

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string why(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  // The library has no words of its own for it ("Unknown error.").
  if (rc == MOSQ_ERR_KEEPALIVE) return kKeepaliveTimeout;
  return mosquitto_strerror(rc);
}

}  // namespace

Client::Client(Config config, ClientHandler& handler, Backoff backoff)
    : config_(std::move(config)), handler_(handler), backoff_(backoff) {
  init_library();
#if !defined(_WIN32)
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
  alarm_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
}

Client::~Client() {
  stop({});
#if !defined(_WIN32)
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
  if (alarm_ >= 0) ::close(alarm_);
#endif
}

#if defined(_WIN32)
bool Client::alarm_at(std::chrono::steady_clock::time_point) { return false; }
#else
// The steady clock is CLOCK_MONOTONIC.
bool Client::alarm_at(std::chrono::steady_clock::time_point at) {
  if (alarm_ < 0) return false;
  const auto ns = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  return ::timerfd_settime(alarm_, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}
#endif

// One byte stands for any number of wake-ups until the loop has read it.
void Client::wake_loop() {
#if !defined(_WIN32)
  if (wake_write_ < 0 || wake_pending_.exchange(true)) return;
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(wake_write_, &byte, 1);
#endif
}

void Client::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

std::optional<Client::Handed> Client::publish(const Message& m) {
  std::lock_guard lock(mu_);
  if (!session_ || !connected_ || disconnect_sent_) return std::nullopt;
  int mid = 0;
  const int rc =
      mosquitto_publish(session_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                        m.payload.data(), m.qos, m.retain);
  if (rc != MOSQ_ERR_SUCCESS) return std::nullopt;
  handed_.push_back(mid);
  return Handed{mid, write_now(m.qos == 0 ? mid : -1)};
}

bool Client::publish_all(const std::vector<Message>& messages) {
  std::lock_guard lock(mu_);
  if (!session_ || !connected_ || disconnect_sent_) return false;
  for (const Message& m : messages)
    mosquitto_publish(session_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                      m.payload.data(), m.qos, m.retain);
  write_now(-1);
  return true;
}

// With MQTT 5 ("no local") the broker does not send us back what we
// publish ourselves.
bool Client::subscribe(const std::string& topic) {
  std::lock_guard lock(mu_);
  const bool queued =
      session_ && connected_ &&
      (v5_ ? mosquitto_subscribe_v5(session_, nullptr, topic.c_str(), 1, MQTT_SUB_OPT_NO_LOCAL,
                                    nullptr)
           : mosquitto_subscribe(session_, nullptr, topic.c_str(), 1)) == MOSQ_ERR_SUCCESS;
  if (queued) {
#if !defined(_WIN32)
    quiet_bytes_ = std::min(quiet_bytes_, shortest_publish(topic, v5_));
    set_low_water();
#endif
    write_now(-1);
  }
  return queued;
}

bool Client::acknowledged(int mid) {
  std::lock_guard lock(mu_);
  if (!session_ || !connected_ || disconnect_sent_) return false;
#if !defined(_WIN32)
  // Read at once, without asking first what lies there: the PUBACK of the
  // state before is mostly in, and where nothing is the library's read says
  // so as cheaply as the question would.
  if (quiet_ && mosquitto_socket(session_) >= 0) {
    const int rc = mosquitto_loop_read(session_, 1);
    // The library has closed the socket: the loop finds it so and says why.
    if (rc != MOSQ_ERR_SUCCESS) write_failed_ = why(rc);
  }
#endif
  const auto own = std::find_if(events_.begin(), events_.end(), [mid](const Event& e) {
    return e.kind == Event::Published && e.mid == mid;
  });
  const bool taken = own != events_.end();
  if (taken) events_.erase(own);
#if !defined(_WIN32)
  // Not yet come (its PUBACK would have taken it out of handed_): the
  // caller waits for it, and its PUBACK alone must wake the thread.
  awaited_ = std::find(handed_.begin(), handed_.end(), mid) != handed_.end() ? mid : -1;
  set_low_water();
  if (!write_failed_.empty() || !events_.empty()) wake_loop();
#endif
  return taken;
}

#if defined(_WIN32)
void Client::set_low_water() {}
#else
void Client::set_low_water() {
  const int sock = session_ ? mosquitto_socket(session_) : -1;
  if (sock < 0) return;
  const int bytes = quiet_ && awaited_ < 0 ? quiet_bytes_ : 1;
  if (bytes == low_water_) return;
  if (::setsockopt(sock, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0) low_water_ = bytes;
}
#endif

#if defined(_WIN32)
// The library's loop on the client's thread writes what is queued; its own
// wake-up has already ended the loop's wait.
bool Client::write_now(int) { return false; }
#else
bool Client::write_now(int mid) {
  bool left = false;
  const int rc = mosquitto_loop_write(session_, 1);
  if (rc != MOSQ_ERR_SUCCESS) {
    // The library has closed the socket: the loop finds it so and says why.
    write_failed_ = why(rc);
  } else if (mid >= 0) {
    // Its leaving is told by the return, not by published().
    const auto own = std::find_if(events_.begin(), events_.end(), [mid](const Event& e) {
      return e.kind == Event::Published && e.mid == mid;
    });
    if (own != events_.end()) {
      events_.erase(own);
      left = true;
    }
  }
  if (rc != MOSQ_ERR_SUCCESS || !events_.empty() || mosquitto_want_write(session_)) wake_loop();
  return left;
}
#endif

void Client::deliver() {
  std::vector<Event> events;
  {
    std::lock_guard lock(mu_);
    events.swap(events_);
  }
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::Connected: {
        std::unique_lock lock(mu_);
        if (!session_ || disconnect_sent_ || mosquitto_socket(session_) < 0) break;
        connected_ = true;
        set_low_water();
        lock.unlock();
        handler_.connected();
        break;
      }
      case Event::Refused:
        handler_.refused(e.topic);
        break;
      case Event::Message:
        handler_.message(e.topic, e.payload, e.retained);
        break;
      case Event::Published:
        handler_.published(e.mid);
        break;
    }
  }
}

void Client::stop(const std::vector<Message>& last) {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mu_);
    if (session_ && connected_ && !disconnect_sent_) {
      // The last messages (relays off, "offline") are waited for until the
      // broker has taken them: a disconnect right behind them may lose them.
      for (const Message& m : last) {
        int mid = 0;
        if (mosquitto_publish(session_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                              m.payload.data(), m.qos, m.retain) == MOSQ_ERR_SUCCESS &&
            m.qos > 0)
          last_mids_.push_back(mid);
      }
      // Their acknowledgements are waited for: each wakes the thread.
      quiet_ = false;
      set_low_water();
      wake_loop();
      last_taken_.wait_for(lock, kStopGrace, [this] { return last_mids_.empty() || !connected_; });
      if (session_ && connected_)
        disconnect_sent_ = mosquitto_disconnect(session_) == MOSQ_ERR_SUCCESS;
    }
    stopping_ = true;
    wake_pending_ = false;  // this wake-up must reach the loop
    wake_loop();
  }
  wake_.notify_all();
  thread_.join();
}

// Every connection is a session of its own, made afresh: messages that a
// lost connection did not deliver are dropped with it rather than sent late,
// after what the new session says, onto a relay.
mosquitto* Client::new_session(int& rc) {
  rc = MOSQ_ERR_NOMEM;
  mosquitto* m = mosquitto_new(config_.client().c_str(), true, this);
  if (!m) return nullptr;
  rc = MOSQ_ERR_SUCCESS;
  mosquitto_threaded_set(m, true);
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, v5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
  // Every QoS 1 message goes out at once, written by whoever publishes it:
  // the library would otherwise hold all but 20 back until the broker had
  // taken those, for the client's thread to write (a new session's
  // discovery is some thirty).
  mosquitto_int_option(m, MOSQ_OPT_SEND_MAXIMUM, 65535);
  const std::string status = config_.status_topic();
  mosquitto_will_set(m, status.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline, 1, true);
  // Without its credentials or its TLS a session is not started at all:
  // it would send the password in the clear.
  if (!config_.user.empty() || config_.password)
    rc = mosquitto_username_pw_set(m, config_.user.c_str(),
                                   config_.password ? config_.password->c_str() : nullptr);
  if (rc == MOSQ_ERR_SUCCESS && config_.tls) {
    const char* ca_file = config_.ca_file.empty() ? nullptr : config_.ca_file.c_str();
#if defined(_WIN32)
    rc = ca_file ? mosquitto_tls_set(m, ca_file, nullptr, nullptr, nullptr, nullptr)
                 : mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
#else
    rc = mosquitto_tls_set(m, ca_file, ca_file ? nullptr : kSystemCaFolder, nullptr, nullptr,
                           nullptr);
#endif
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(m);
    return nullptr;
  }
  mosquitto_connect_callback_set(m, on_connect);
  mosquitto_disconnect_callback_set(m, on_disconnect);
  mosquitto_message_callback_set(m, on_message);
  mosquitto_publish_callback_set(m, on_publish);
  return m;
}

void Client::end_session(mosquitto* m) {
  {
    std::lock_guard lock(mu_);
    session_ = nullptr;
    connected_ = false;
    events_.clear();
    handed_.clear();
    awaited_ = -1;
    quiet_bytes_ = kQuietMost;
    low_water_ = 1;
  }
  mosquitto_destroy(m);
}

void Client::wait(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  wake_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void Client::run() {
  auto delay = backoff_.first;
  while (!stopping_) {
    int rc = MOSQ_ERR_SUCCESS;
    mosquitto* m = new_session(rc);
    if (m) rc = mosquitto_connect_async(m, config_.host.c_str(), config_.port, config_.keepalive_s);
    accepted_ = false;
    older_protocol_ = false;
    if (rc == MOSQ_ERR_SUCCESS) {
      {
        std::lock_guard lock(mu_);
        session_ = m;
      }
      rc = serve(m);
    }
    std::string reason = why(rc);  // before errno changes
    {
      std::lock_guard lock(mu_);
      if (!write_failed_.empty()) reason = std::exchange(write_failed_, {});
    }
    if (m) end_session(m);
    if (stopping_) break;
    if (older_protocol_ && v5_) {
      // Nothing was lost: the same broker is asked again at once, in 3.1.1,
      // and never again in 5 (a broker refusing 3.1.1 as well is refused).
      v5_ = false;
      handler_.older_protocol();
      continue;
    }
    handler_.lost(reason);
    // A broker that took the connection for a while is tried again soon;
    // one that keeps failing, or keeps dropping what it took, less and less
    // often.
    if (accepted_) {
      if (std::chrono::steady_clock::now() - accepted_at_ >= backoff_.steady) {
        delay = backoff_.first;
        dropped_soon_ = 0;
      } else if (++dropped_soon_ == 2) {
        handler_.dropped_soon();
      }
    }
    wait(delay);
    delay = std::min(delay * 2, backoff_.longest);
  }
}

#if defined(_WIN32)
int Client::serve(mosquitto* m) {
  int rc = MOSQ_ERR_SUCCESS;
  while (!stopping_ && (rc = mosquitto_loop(m, kLoopWaitMs, 1)) == MOSQ_ERR_SUCCESS) {
    deliver();
    if (accepted_) handler_.idle();
  }
  deliver();
  if (rc != MOSQ_ERR_SUCCESS) return rc;
  // A clean stop: let the last message and the disconnect go out.
  const auto until = std::chrono::steady_clock::now() + kStopGrace;
  while (stopping_ && disconnect_sent_ && std::chrono::steady_clock::now() < until &&
         mosquitto_loop(m, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS) {
  }
  return MOSQ_ERR_SUCCESS;
}

std::unique_lock<std::mutex> Client::hold_in_callback() { return std::unique_lock(mu_); }
#else
// The library's own loop, on our poll(): the socket for reading (and for
// writing while something is queued) and the wake-up pipe, with no timeout
// but the keepalive's and the handler's clock. A wake-up counts as "the
// socket may be written", as the library's loop takes its own.
int Client::serve(mosquitto* m) {
  using Clock = std::chrono::steady_clock;
  // mosquitto_loop_misc sends the ping when the connection has been quiet
  // for the keepalive period, and gives up on a broker that does not answer
  // it: it runs on every pass, and at least four times per period.
  const auto misc_every = std::chrono::milliseconds(std::max(1, config_.keepalive_s) * 250);
  std::optional<Clock::time_point> leave_by;
  for (;;) {
    auto now = Clock::now();
    int sock = -1;
    bool want_write = false;
    {
      std::lock_guard lock(mu_);
      if (stopping_) {
        // A clean stop: let the last messages and the disconnect go out.
        if (!disconnect_sent_) return MOSQ_ERR_SUCCESS;
        if (!leave_by) leave_by = now + kStopGrace;
        if (now >= *leave_by) return MOSQ_ERR_SUCCESS;
      }
      sock = mosquitto_socket(m);
      want_write = sock >= 0 && mosquitto_want_write(m);
    }
    if (sock < 0) return MOSQ_ERR_NO_CONN;  // closed while reading, writing or by the keepalive
    auto until = now + misc_every;
    if (leave_by)
      until = std::min(until, *leave_by);
    else if (accepted_)
      until = std::min(until, now + std::clamp<std::chrono::milliseconds>(
                                        handler_.idle_due(), std::chrono::milliseconds::zero(),
                                        std::chrono::hours(1)));
    if (wake_read_ < 0) until = std::min(until, now + kUnwakeableWait);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd fds[3] = {};
    fds[0].fd = sock;
    fds[0].events = static_cast<short>(POLLIN | (want_write ? POLLOUT : 0));
    fds[1].fd = wake_read_;  // -1: not looked at
    fds[1].events = POLLIN;
    fds[2].fd = accepted_ && !leave_by ? alarm_ : -1;
    fds[2].events = POLLIN;
    const int n = ::poll(fds, 3, static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX)));
    if (n < 0 && errno != EINTR) return MOSQ_ERR_ERRNO;
    if (n > 0 && (fds[2].revents & POLLIN)) {
      std::uint64_t expired = 0;
      [[maybe_unused]] const auto got = ::read(alarm_, &expired, sizeof expired);
    }
    bool woken = false;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      // Emptied first: a wake-up that comes meanwhile finds the flag still
      // set and writes nothing, and this pass sees what it handed over.
      char bytes[64];
      while (::read(wake_read_, bytes, sizeof bytes) > 0) {
      }
      wake_pending_ = false;
      woken = true;
    }
    int rc = MOSQ_ERR_SUCCESS;
    {
      std::lock_guard lock(mu_);
      // A write from the caller's thread may have ended the connection
      // while this one slept.
      if (mosquitto_socket(m) < 0) rc = MOSQ_ERR_NO_CONN;
      // What the caller lets lie unread (acknowledgements, the ping's
      // answer) is read on every pass, before the keepalive is looked at.
      if (rc == MOSQ_ERR_SUCCESS && ((n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) ||
                                     (quiet_ && bytes_waiting(sock))))
        rc = mosquitto_loop_read(m, 1);
      if (rc == MOSQ_ERR_SUCCESS && ((n > 0 && (fds[0].revents & POLLOUT)) || woken))
        rc = mosquitto_loop_write(m, 1);
      if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(m);
    }
    deliver();
    if (rc != MOSQ_ERR_SUCCESS) return rc;
    if (accepted_ && !leave_by) handler_.idle();
  }
}

// Every call of the library is made with mu_ held.
std::unique_lock<std::mutex> Client::hold_in_callback() { return {}; }
#endif

void Client::on_connect(mosquitto*, void* self, int rc) {
  auto* c = static_cast<Client*>(self);
  const auto hold = c->hold_in_callback();
  if (rc != 0) {
    // A broker that speaks 3.1.1 only answers a CONNECT of MQTT 5 with its
    // own "unacceptable protocol version", which the library hands on as
    // MQTT 5's "unsupported protocol version".
    if (c->v5_ &&
        (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
      c->older_protocol_ = true;
      return;
    }
    // MQTT 5 gives reason codes where 3.1.1 gave its own connection codes.
    c->events_.push_back({Event::Refused,
                          c->v5_ ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc),
                          {},
                          false,
                          0});
    return;
  }
  c->accepted_ = true;
  c->accepted_at_ = std::chrono::steady_clock::now();
  // connected_ is set as the handler is told: a publish from another thread
  // does not come before what the handler says first on a new session.
  c->events_.push_back({Event::Connected, {}, {}, false, 0});
}

void Client::on_disconnect(mosquitto*, void* self, int) {
  auto* c = static_cast<Client*>(self);
  const auto hold = c->hold_in_callback();
  c->connected_ = false;
  c->last_taken_.notify_all();
}

void Client::on_message(mosquitto*, void* self, const mosquitto_message* msg) {
  auto* c = static_cast<Client*>(self);
  const char* bytes = static_cast<const char*>(msg->payload);
  const auto hold = c->hold_in_callback();
  c->events_.push_back({Event::Message, msg->topic,
                        std::string(bytes ? bytes : "", static_cast<std::size_t>(msg->payloadlen)),
                        msg->retain, 0});
}

void Client::on_publish(mosquitto*, void* self, int mid) {
  auto* c = static_cast<Client*>(self);
  const auto hold = c->hold_in_callback();
  if (std::erase(c->last_mids_, mid) > 0) c->last_taken_.notify_all();
  if (mid == c->awaited_) {
    c->awaited_ = -1;
    c->set_low_water();
  }
  if (std::erase(c->handed_, mid) > 0) c->events_.push_back({Event::Published, {}, {}, false, mid});
}

}  // namespace fluvert::mqtt
