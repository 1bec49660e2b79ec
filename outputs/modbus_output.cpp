#include "outputs/modbus_output.h"

#include <modbus/modbus.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#include "outputs/texts.h"

namespace fluvert::outputs {

namespace {

std::string board_name(const ModbusConfig& s) {
  if (s.rtu) return s.device + " unit " + std::to_string(s.unit);
  const bool v6 = s.host.find(':') != std::string::npos;
  return (v6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port) + " unit " +
         std::to_string(s.unit);
}

}  // namespace

// The connection, touched by the worker alone.
struct ModbusOutput::Bus {
  static constexpr int kHeader = 7;  // the TCP header: transaction, protocol, length, unit
  static constexpr int kLongestReply = kHeader + 5;

  const ModbusConfig& config;
  const ModbusTiming& timing;
  modbus_t* ctx = nullptr;
  bool connected = false;
  bool stale = false;  // a request failed: a late reply may still be on its way
  std::string error;

  ~Bus() { close(); }

  void close() {
    if (!ctx) return;
    if (connected) modbus_close(ctx);
    modbus_free(ctx);
    ctx = nullptr;
    connected = false;
  }

  bool failed() {
    error = modbus_strerror(errno);
    stale = true;
    close();
    return false;
  }

  bool connect() {
    close();
    ctx = config.rtu ? modbus_new_rtu(config.device.c_str(), config.baud, config.parity, 8,
                                      config.stop_bits)
                     : modbus_new_tcp_pi(config.host.c_str(), std::to_string(config.port).c_str());
    if (!ctx) return failed();
    const auto us = static_cast<std::uint32_t>(timing.response_ms) * 1000;
    modbus_set_response_timeout(ctx, us / 1000000, us % 1000000);
    if (modbus_set_slave(ctx, config.unit) != 0) return failed();
    if (modbus_connect(ctx) != 0) return failed();
    connected = true;
#if !defined(_WIN32)
    set_nonblocking();
#endif
    return true;
  }

#if !defined(_WIN32)
  // Over TCP: what has come of the reply under way, and whether the line's
  // low-water mark lets it wait unread.
  std::uint8_t got[kLongestReply] = {};
  int have = 0;
  bool quiet = false;

  int fd() const { return ctx ? modbus_get_socket(ctx) : -1; }

  // Set once a connection: a board that reads nothing fills the buffers and
  // a send fails, it never waits.
  void set_nonblocking() {
    const int s = fd();
    if (s >= 0) ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    have = 0;
    quiet = false;
  }

  // The reply may wait on the line unread (a poll on it wakes for more than
  // a reply, a closed connection or an error), or wakes whoever sleeps on it.
  void set_quiet(bool q) {
    if (config.rtu || q == quiet || fd() < 0) return;
    const int lowat = q ? kLongestReply + 1 : 1;
    if (::setsockopt(fd(), SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat) == 0) quiet = q;
  }

  // The request for byte, out without waiting for its reply. Over TCP it is
  // framed as libmodbus frames a raw request (transaction and protocol 0,
  // the length of what follows) and goes out in one send.
  bool send_request(std::uint8_t byte) {
    if (std::exchange(stale, false)) modbus_flush(ctx);
    const std::uint8_t unit = static_cast<std::uint8_t>(config.unit);
    const std::uint8_t coil_hi = static_cast<std::uint8_t>(config.coil >> 8);
    const std::uint8_t coil_lo = static_cast<std::uint8_t>(config.coil & 0xff);
    if (config.rtu) {
      const std::uint8_t request[] = {
          unit, MODBUS_FC_WRITE_MULTIPLE_COILS, coil_hi, coil_lo, 0, 8, 1, byte};
      if (modbus_send_raw_request(ctx, request, sizeof request) < 0) return failed();
      return true;
    }
    const std::uint8_t request[] = {
        0, 0, 0, 0, 0, 8, unit, MODBUS_FC_WRITE_MULTIPLE_COILS, coil_hi, coil_lo, 0, 8, 1, byte};
    have = 0;
    ssize_t n;
    do n = ::send(fd(), request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof request)) return true;
    if (n >= 0) errno = EMBBADDATA;  // a part of it: the line is not to be trusted
    return failed();
  }

  // The reply's checks, as modbus_write_bits checks it: the unit, the
  // function (or the board's exception), the coils. errno says what failed.
  bool reply_ok(const std::uint8_t* reply, int n) const {
    const int h = modbus_get_header_length(ctx);
    if (n < h + 2) {
      errno = EMBBADDATA;
      return false;
    }
    const bool unit_ok = config.rtu ? reply[0] == config.unit
                                    : reply[2] == 0 && reply[3] == 0 && reply[6] == config.unit;
    if (!unit_ok) {
      errno = config.rtu ? EMBBADSLAVE : EMBBADDATA;
      return false;
    }
    if (reply[h] == (MODBUS_FC_WRITE_MULTIPLE_COILS | 0x80)) {
      errno = MODBUS_ENOBASE + reply[h + 1];
      return false;
    }
    if (reply[h] != MODBUS_FC_WRITE_MULTIPLE_COILS || n < h + 5 ||
        ((reply[h + 1] << 8) | reply[h + 2]) != config.coil ||
        ((reply[h + 3] << 8) | reply[h + 4]) != 8) {
      errno = EMBBADDATA;
      return false;
    }
    return true;
  }

  // On a serial line: the reply to the request under way, waited for by
  // libmodbus within the response time.
  bool read_reply() {
    std::uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive_confirmation(ctx, reply);
    if (n < 0) return failed();
    if (!reply_ok(reply, n)) return failed();
    return true;
  }

  enum class Reply { Whole, Part, Bad };
  // Over TCP, without waiting: the reply whole and good, only a part of it so
  // far, or a failure (errno says which; the caller closes the bus). A reply
  // is 12 bytes (the header, the function, the first coil and the count),
  // an exception 9; on a healthy line it comes whole to one recv.
  Reply take_reply() {
    for (;;) {
      const int need = have > kHeader && got[kHeader] != MODBUS_FC_WRITE_MULTIPLE_COILS
                           ? kHeader + 2
                           : kLongestReply;
      if (have >= need) return reply_ok(got, have) ? Reply::Whole : Reply::Bad;
      const ssize_t n = ::recv(fd(), got + have, static_cast<size_t>(need - have), MSG_DONTWAIT);
      if (n > 0) {
        have += static_cast<int>(n);
      } else if (n == 0) {
        errno = ECONNRESET;  // the board closed the connection
        return Reply::Bad;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return Reply::Part;
      } else if (errno != EINTR) {
        return Reply::Bad;
      }
    }
  }
#endif

  bool send(std::uint8_t byte) {
    // Every "write multiple coils" reply reads the same: a reply that came
    // after its request had timed out would be taken for the answer to this
    // one. What waits on the line after a failure is thrown away first.
    if (std::exchange(stale, false)) modbus_flush(ctx);
    std::array<std::uint8_t, 8> coils{};
    for (int k = 0; k < 8; ++k) coils[k] = (byte >> k) & 1;
    if (modbus_write_bits(ctx, config.coil, 8, coils.data()) != 8) return failed();
    return true;
  }
};

ModbusOutput::ModbusOutput(ModbusConfig config, ModbusTiming timing)
    : config_(std::move(config)),
      timing_(timing),
      name_("Modbus " + board_name(config_)),
      bus_(new Bus{config_, timing_, nullptr, false, false, {}}) {
#if !defined(_WIN32)
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
  timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
  worker_ = std::thread([this] { run(); });
}

ModbusOutput::~ModbusOutput() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_worker();
  if (worker_.joinable()) worker_.join();
  bus_.reset();
#if !defined(_WIN32)
  for (int fd : {wake_read_, wake_write_, timer_})
    if (fd >= 0) ::close(fd);
#endif
}

void ModbusOutput::wake_worker() {
  wake_.notify_all();
#if !defined(_WIN32)
  const char byte = 1;
  if (wake_write_ >= 0) {
    [[maybe_unused]] const auto n = ::write(wake_write_, &byte, 1);
  }
#endif
}

void ModbusOutput::write(std::uint8_t byte) {
  {
    std::lock_guard lock(mutex_);
    if (byte == wanted_ || finishing_) return;
    wanted_ = byte;
    changed_ = true;
    wanted_carried_ = false;
#if !defined(_WIN32)
    if (send_now(byte)) return;
    if (in_flight_ && reply_error_ == 0) {
      // The worker sends it once the reply under way is in, which must now
      // wake it; or once that reply's time has run out.
      if (!reading_) bus_->set_quiet(false);
      return;
    }
#endif
  }
  wake_worker();
}

#if !defined(_WIN32)
// With mutex_ held. The worker sleeps on the line: the reply wakes it (or
// waits for the next event), and the timer (moved, not a wake-up) when the
// reply is overdue.
bool ModbusOutput::send_now(std::uint8_t byte) {
  if (timer_ < 0 || wake_write_ < 0 || !all_off_sent_) return false;
  if (in_flight_ && !collect_reply()) return false;
  if (!bus_free_ || !bus_->connected || in_flight_ || reply_error_ != 0) return false;
  if (!bus_->send_request(byte)) {
    // The worker finds the bus closed and says why.
    bus_free_ = false;
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  in_flight_ = true;
  in_flight_byte_ = byte;
  changed_ = false;
  last_sent_ = now;
  reply_due_ = now + std::chrono::milliseconds(timing_.response_ms);
  arm(reply_due_);
  return true;
}

// With mutex_ held, on the event thread.
bool ModbusOutput::collect_reply() {
  if (!in_flight_ || reading_ || reply_error_ != 0 || !bus_->quiet || !bus_->connected)
    return false;
  switch (bus_->take_reply()) {
    case Bus::Reply::Part:
      return false;
    case Bus::Reply::Bad:
      // The worker closes the bus and tells it.
      reply_error_ = errno != 0 ? errno : EMBBADDATA;
      wake_worker();
      return false;
    case Bus::Reply::Whole:
      break;
  }
  in_flight_ = false;
  carried();
  return true;
}

// A fiftieth of the period late: an event due at the same moment as the
// refresh (the run signal's pulse ends a second after the tick's write)
// writes the register itself, instead of finding the refresh under way and
// waiting behind it while the worker wakes for both.
std::chrono::steady_clock::time_point ModbusOutput::refresh_due() const {
  return last_sent_ + std::chrono::milliseconds(timing_.refresh_ms + timing_.refresh_ms / 50);
}

bool ModbusOutput::quiet_wanted() const {
  return !changed_ && !finishing_ && !stop_ && !failing_ && all_off_sent_;
}

void ModbusOutput::arm(std::chrono::steady_clock::time_point at) {
  if (timer_ < 0 || at == armed_at_) return;
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  // Zero would disarm it: a time that early is due at once all the same.
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  if (::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr) == 0) armed_at_ = at;
}
#endif

std::vector<std::string> ModbusOutput::take_messages() {
  std::lock_guard lock(mutex_);
#if !defined(_WIN32)
  // An event after a request of ours: its reply is most likely in, and
  // taking it here spares the worker its wake-up (not right after the send,
  // when it cannot have come yet).
  if (in_flight_ && std::chrono::steady_clock::now() - last_sent_ >= std::chrono::milliseconds(2) &&
      collect_reply())
    arm(refresh_due());
#endif
  return std::exchange(messages_, {});
}

void ModbusOutput::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_event_thread_ = std::move(wake);
}

// A failure is told once, until a write has been carried again.
bool ModbusOutput::report(bool failed, const std::string& why) {
  if (failed == failing_) return false;
  failing_ = failed;
  why_failing_ = why;
  messages_.push_back(failed ? texts::kModbusSilent + board_name(config_) + " (" + why + ")"
                             : texts::kModbusBack + board_name(config_));
  return true;
}

std::string ModbusOutput::standing_fault() const {
  std::lock_guard lock(mutex_);
  if (!failing_) return {};
  return texts::kModbusSilent + board_name(config_) + " (" + why_failing_ + ")";
}

bool ModbusOutput::never_carried() const {
  std::lock_guard lock(mutex_);
  return !all_off_sent_;
}

// The event thread is woken without the lock held: it may be waiting for it.
void ModbusOutput::told(std::unique_lock<std::mutex>& lock) {
  const std::function<void()> wake = wake_event_thread_;
  if (!wake) return;
  lock.unlock();
  wake();
  lock.lock();
}

std::string ModbusOutput::all_off_and_close() {
  std::unique_lock lock(mutex_);
  if (stop_) return {};
  if (wanted_ != 0) {
    wanted_ = 0;
    changed_ = true;
    wanted_carried_ = false;
  }
  finishing_ = true;
  lock.unlock();
  wake_worker();
  lock.lock();
  const bool off = carried_.wait_for(lock, std::chrono::milliseconds(timing_.finish_ms), [this] {
    return wanted_carried_ || done_;
  }) && wanted_carried_;
  stop_ = true;
  const std::string why = failing_ ? why_failing_ : texts::kNoAnswerInTime;
  lock.unlock();
  wake_worker();
  worker_.join();
  return off ? std::string() : board_name(config_) + " (" + why + ")";
}

void ModbusOutput::pause(std::unique_lock<std::mutex>& lock) {
  const bool finishing = finishing_;
  const int ms = finishing ? timing_.finish_retry_ms : timing_.retry_ms;
  wake_.wait_for(lock, std::chrono::milliseconds(ms),
                 [&] { return stop_ || finishing_ != finishing; });
}

bool ModbusOutput::reconnect(std::unique_lock<std::mutex>& lock) {
  Bus& bus = *bus_;
  lock.unlock();
  const bool up = bus.connect();
  lock.lock();
  if (!up) {
    if (report(true, bus.error)) told(lock);
    pause(lock);
    return false;
  }
  // A board that was away may have lost or kept anything: it gets the
  // whole register again.
  changed_ = true;
  return true;
}

#if defined(_WIN32)
void ModbusOutput::run() {
  Bus& bus = *bus_;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!bus.connected && !reconnect(lock)) continue;
    if (!changed_) {
      if (!wake_.wait_for(lock, std::chrono::milliseconds(timing_.refresh_ms),
                          [this] { return changed_ || stop_; }))
        changed_ = true;
      continue;
    }
    // The board's first byte is all off, whatever the register asks by then.
    const bool first = !all_off_sent_;
    const std::uint8_t byte = first ? 0 : wanted_;
    changed_ = first && wanted_ != 0;
    lock.unlock();
    const bool sent = bus.send(byte);
    lock.lock();
    if (!sent) {
      changed_ = true;
      if (report(true, bus.error)) told(lock);
      // A board that refuses the request at once (an exception reply) is not
      // asked again at the bus's full speed.
      pause(lock);
      continue;
    }
    all_off_sent_ = true;
    if (report(false, "")) told(lock);
    if (byte == wanted_ && !changed_) {
      wanted_carried_ = true;
      carried_.notify_all();
    }
  }
  done_ = true;
  carried_.notify_all();
}
#else
ModbusOutput::Woke ModbusOutput::sleep_on_line(std::unique_lock<std::mutex>& lock,
                                               std::chrono::steady_clock::time_point until) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= until) return Woke::Time;
  const int line = bus_->fd();
  int timeout = -1;  // the timer wakes it, wherever the event thread moved it meanwhile
  if (timer_ < 0) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    timeout = static_cast<int>(std::min<long long>(ms, 24 * 3600 * 1000LL));
  } else {
    arm(until);
  }
  bus_free_ = bus_->connected;
  lock.unlock();
  pollfd fds[3] = {};
  fds[0].fd = line;
  fds[0].events = POLLIN;
  fds[1].fd = wake_read_;
  fds[1].events = POLLIN;
  fds[2].fd = timer_;
  fds[2].events = POLLIN;
  const int n = ::poll(fds, 3, timeout);
  char bytes[64];
  if (n > 0 && (fds[1].revents & POLLIN))
    while (::read(wake_read_, bytes, sizeof bytes) > 0) {
    }
  if (n > 0 && (fds[2].revents & POLLIN)) {
    [[maybe_unused]] const auto r = ::read(timer_, bytes, sizeof bytes);
  }
  lock.lock();
  bus_free_ = false;
  if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) return Woke::Line;
  if (n > 0 && (fds[1].revents & POLLIN)) return Woke::Told;
  return Woke::Time;
}

void ModbusOutput::carried() {
  all_off_sent_ = true;
  if (in_flight_byte_ == wanted_ && !changed_) {
    wanted_carried_ = true;
    carried_.notify_all();
  }
}

void ModbusOutput::answered(std::unique_lock<std::mutex>& lock, bool ok) {
  in_flight_ = false;
  if (!ok) {
    changed_ = true;
    if (report(true, bus_->error)) told(lock);
    // A board that refuses the request at once (an exception reply) is not
    // asked again at the bus's full speed.
    pause(lock);
    return;
  }
  carried();
  if (report(false, "")) told(lock);
}

void ModbusOutput::run() {
  using Clock = std::chrono::steady_clock;
  Bus& bus = *bus_;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (reply_error_ != 0) {
      // The event thread found the reply bad.
      errno = std::exchange(reply_error_, 0);
      answered(lock, bus.failed());
      continue;
    }
    if (!in_flight_) {
      if (!bus.connected && !reconnect(lock)) continue;
      if (changed_) {
        // The board's first byte is all off, whatever the register asks by then.
        const bool first = !all_off_sent_;
        const std::uint8_t byte = first ? 0 : wanted_;
        changed_ = first && wanted_ != 0;
        lock.unlock();
        const bool sent = bus.send_request(byte);
        lock.lock();
        if (!sent) {
          answered(lock, false);
          continue;
        }
        in_flight_ = true;
        in_flight_byte_ = byte;
        last_sent_ = Clock::now();
        reply_due_ = last_sent_ + std::chrono::milliseconds(timing_.response_ms);
      }
    }
    // Asleep on the line until the reply to the request under way (or its
    // time), or the refresh's time; write() may send on the bus meanwhile.
    bus.set_quiet(quiet_wanted());
    const Woke woke = sleep_on_line(lock, in_flight_ ? reply_due_ : refresh_due());
    if (stop_ || reply_error_ != 0) continue;
    const auto now = Clock::now();
    if (!in_flight_) {
      // Time for the refresh; or the board spoke unasked (it closed the
      // connection, or a late reply came): the register is written again
      // now, which finds out.
      if (woke == Woke::Line || now >= refresh_due()) changed_ = true;
      continue;
    }
    const bool time_up = now >= reply_due_;
    if (woke != Woke::Line && !time_up) continue;
    // write() leaves the bus alone while the worker reads it.
    reading_ = true;
    lock.unlock();
    bool ok = false;
    bool whole = true;
    if (config_.rtu) {
      if (woke == Woke::Line) {
        ok = bus.read_reply();
      } else {
        errno = ETIMEDOUT;
        ok = bus.failed();
      }
    } else {
      switch (bus.take_reply()) {
        case Bus::Reply::Whole:
          ok = true;
          break;
        case Bus::Reply::Part:
          whole = time_up;
          if (time_up) {
            errno = ETIMEDOUT;
            ok = bus.failed();
          }
          break;
        case Bus::Reply::Bad:
          ok = bus.failed();
          break;
      }
    }
    lock.lock();
    reading_ = false;
    if (whole) answered(lock, ok);
  }
  done_ = true;
  carried_.notify_all();
}
#endif

}  // namespace fluvert::outputs
