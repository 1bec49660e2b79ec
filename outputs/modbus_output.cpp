#include "outputs/modbus_output.h"

#include <modbus/modbus.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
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
    return true;
  }

#if !defined(_WIN32)
  int fd() const { return ctx ? modbus_get_socket(ctx) : -1; }

  // The request for byte, out without waiting for its reply: the line is set
  // not to block, so a board that reads nothing fills the buffers and the
  // send fails, it never waits.
  bool send_request(std::uint8_t byte) {
    if (std::exchange(stale, false)) modbus_flush(ctx);
    const int s = fd();
    if (s >= 0) ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    const std::uint8_t request[] = {static_cast<std::uint8_t>(config.unit),
                                    MODBUS_FC_WRITE_MULTIPLE_COILS,
                                    static_cast<std::uint8_t>(config.coil >> 8),
                                    static_cast<std::uint8_t>(config.coil & 0xff),
                                    0,
                                    8,
                                    1,
                                    byte};
    if (modbus_send_raw_request(ctx, request, sizeof request) < 0) return failed();
    return true;
  }

  // The reply to the request under way, checked as modbus_write_bits checks
  // it: the unit, the function (or the board's exception), the coils.
  bool read_reply() {
    std::uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive_confirmation(ctx, reply);
    if (n < 0) return failed();
    const int h = modbus_get_header_length(ctx);
    if (n < h + 2) {
      errno = EMBBADDATA;
      return failed();
    }
    const bool unit_ok = config.rtu ? reply[0] == config.unit
                                    : reply[2] == 0 && reply[3] == 0 && reply[6] == config.unit;
    if (!unit_ok) {
      errno = config.rtu ? EMBBADSLAVE : EMBBADDATA;
      return failed();
    }
    if (reply[h] == (MODBUS_FC_WRITE_MULTIPLE_COILS | 0x80)) {
      errno = MODBUS_ENOBASE + reply[h + 1];
      return failed();
    }
    if (reply[h] != MODBUS_FC_WRITE_MULTIPLE_COILS || n < h + 5 ||
        ((reply[h + 1] << 8) | reply[h + 2]) != config.coil ||
        ((reply[h + 3] << 8) | reply[h + 4]) != 8) {
      errno = EMBBADDATA;
      return failed();
    }
    return true;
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
#endif
  }
  wake_worker();
}

#if !defined(_WIN32)
// With mutex_ held. The worker sleeps on the line: the reply wakes it, and
// the timer (moved, not a wake-up) when the reply is overdue.
bool ModbusOutput::send_now(std::uint8_t byte) {
  if (!bus_free_ || in_flight_ || timer_ < 0 || wake_write_ < 0) return false;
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
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(reply_due_.time_since_epoch()).count();
  itimerspec at{};
  at.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  at.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr);
  return true;
}
#endif

std::vector<std::string> ModbusOutput::take_messages() {
  std::lock_guard lock(mutex_);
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
  lock.unlock();
  pollfd fds[3] = {};
  fds[0].fd = line;
  fds[0].events = POLLIN;
  fds[1].fd = wake_read_;
  fds[1].events = POLLIN;
  fds[2].fd = timer_;
  fds[2].events = POLLIN;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  const int n = ::poll(fds, 3, static_cast<int>(std::min<long long>(ms, 24 * 3600 * 1000LL)));
  char bytes[64];
  if (n > 0 && (fds[1].revents & POLLIN))
    while (::read(wake_read_, bytes, sizeof bytes) > 0) {
    }
  if (n > 0 && (fds[2].revents & POLLIN)) {
    [[maybe_unused]] const auto r = ::read(timer_, bytes, sizeof bytes);
  }
  lock.lock();
  if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) return Woke::Line;
  if (n > 0 && (fds[1].revents & POLLIN)) return Woke::Told;
  return Woke::Time;
}

void ModbusOutput::answered(std::unique_lock<std::mutex>& lock, bool ok) {
  in_flight_ = false;
  const itimerspec off{};
  ::timerfd_settime(timer_, 0, &off, nullptr);
  if (!ok) {
    changed_ = true;
    if (report(true, bus_->error)) told(lock);
    // A board that refuses the request at once (an exception reply) is not
    // asked again at the bus's full speed.
    pause(lock);
    return;
  }
  all_off_sent_ = true;
  if (report(false, "")) told(lock);
  if (in_flight_byte_ == wanted_ && !changed_) {
    wanted_carried_ = true;
    carried_.notify_all();
  }
}

void ModbusOutput::run() {
  using Clock = std::chrono::steady_clock;
  Bus& bus = *bus_;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (in_flight_) {
      // The reply to the request under way, or the end of its time.
      const Woke woke = sleep_on_line(lock, reply_due_);
      if (stop_) break;
      if (woke == Woke::Told || (woke == Woke::Time && Clock::now() < reply_due_)) continue;
      bool ok = false;
      if (woke == Woke::Line) {
        lock.unlock();  // write() leaves the bus alone while a request is under way
        ok = bus.read_reply();
        lock.lock();
      } else {
        errno = ETIMEDOUT;
        ok = bus.failed();
      }
      answered(lock, ok);
      continue;
    }
    if (!bus.connected && !reconnect(lock)) continue;
    if (!changed_) {
      // Idle: write() may send on the bus meanwhile.
      bus_free_ = true;
      const auto refresh_at = last_sent_ + std::chrono::milliseconds(timing_.refresh_ms);
      const Woke woke = sleep_on_line(lock, refresh_at);
      bus_free_ = false;
      if (in_flight_ || stop_) continue;
      // Time for the refresh; or the board spoke unasked (it closed the
      // connection, or a late reply came): the register is written again
      // now, which finds out.
      if (woke == Woke::Line || Clock::now() >= refresh_at) changed_ = true;
      continue;
    }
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
  done_ = true;
  carried_.notify_all();
}
#endif

}  // namespace fluvert::outputs
