#include "outputs/modbus_output.h"

#include <modbus/modbus.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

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
    : config_(std::move(config)), timing_(timing), name_("Modbus " + board_name(config_)) {
  worker_ = std::thread([this] { run(); });
}

ModbusOutput::~ModbusOutput() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ModbusOutput::write(std::uint8_t byte) {
  {
    std::lock_guard lock(mutex_);
    if (byte == wanted_ || finishing_) return;
    wanted_ = byte;
    changed_ = true;
    wanted_carried_ = false;
  }
  wake_.notify_one();
}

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
  wake_.notify_one();
  const bool off = carried_.wait_for(lock, std::chrono::milliseconds(timing_.finish_ms), [this] {
    return wanted_carried_ || done_;
  }) && wanted_carried_;
  stop_ = true;
  const std::string why = failing_ ? why_failing_ : texts::kNoAnswerInTime;
  lock.unlock();
  wake_.notify_all();
  worker_.join();
  return off ? std::string() : board_name(config_) + " (" + why + ")";
}

void ModbusOutput::pause(std::unique_lock<std::mutex>& lock) {
  const bool finishing = finishing_;
  const int ms = finishing ? timing_.finish_retry_ms : timing_.retry_ms;
  wake_.wait_for(lock, std::chrono::milliseconds(ms),
                 [&] { return stop_ || finishing_ != finishing; });
}

void ModbusOutput::run() {
  Bus bus{config_, timing_, nullptr, false, false, {}};
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!bus.connected) {
      lock.unlock();
      const bool up = bus.connect();
      lock.lock();
      if (!up) {
        if (report(true, bus.error)) told(lock);
        pause(lock);
        continue;
      }
      // A board that was away may have lost or kept anything: it gets the
      // whole register again.
      changed_ = true;
    }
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

}  // namespace fluvert::outputs
