// A Modbus relay board (RTU on a serial line, or TCP) as an output of the pin
// register: pins 2..9 are eight coils from the configured first coil, written
// with one "write multiple coils" request on every change of the register.
//
// A worker thread owns the connection. write() leaves the byte for it under a
// lock that the worker holds for a few instructions, never across a wait for
// the board, so a bus that does not answer never delays the tick. While the
// bus is idle (connected, no request under way) write() sends the request
// itself, without blocking (on Linux). Over TCP the reply then waits unread
// on the line (its low-water mark is above a reply's length) until the event
// thread's next event takes it, or the worker's timer at its due time: a good
// reply wakes nobody. A reply someone waits for (a byte queued behind it, the
// all-off at the end, the first after a failure) wakes the worker. Otherwise
// the worker sends the latest byte (bytes that came meanwhile are passed
// over) once the request under way is answered, the whole register again
// after every reconnect and every refresh period while it is unchanged; a
// board that fails is tried again every retry period. At the end the all-off
// is tried again and again, reconnecting, until the exit's time has run out:
// a frame lost on the line or a connection the board closed must not leave
// the valve and the run signal on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outputs/output_config.h"
#include "outputs/relay_output.h"

namespace fluvert::outputs {

struct ModbusTiming {
  int response_ms = 500;  // a request (or a TCP connect) unanswered this long has failed
  int retry_ms = 1000;    // a failed board is tried again after this
  int finish_ms = 2000;   // the most the all-off at exit waits for the board
  // An unchanged register is written again this often: a board that restarted
  // with its relays off gets it back, one that went away is noticed, and a
  // board's own watchdog hears from the PC while the column runs.
  int refresh_ms = 1000;
  // Between two tries of the all-off at the end: short, so that the exit's
  // time holds many of them.
  int finish_retry_ms = 50;

  // The timing a configured board asks for: its own response timeout.
  static ModbusTiming of(const ModbusConfig& config) {
    ModbusTiming t;
    t.response_ms = config.timeout_ms;
    return t;
  }
};

class ModbusOutput : public RelayOutput {
 public:
  // Starts the worker, which connects and writes all off before any register.
  explicit ModbusOutput(ModbusConfig config, ModbusTiming timing = {});
  ~ModbusOutput() override;
  ModbusOutput(const ModbusOutput&) = delete;
  ModbusOutput& operator=(const ModbusOutput&) = delete;

  std::string output_name() const override { return name_; }
  void write(std::uint8_t byte) override;
  std::vector<std::string> take_messages() override;
  std::string all_off_and_close() override;
  void set_wake(std::function<void()> wake) override;
  std::string standing_fault() const override;
  bool never_carried() const override;

 private:
  struct Bus;
  void run();
  // Wakes the worker out of any of its sleeps.
  void wake_worker();
#if !defined(_WIN32)
  // Sends the request for byte on an idle bus; true when it went out.
  bool send_now(std::uint8_t byte);
  // Takes the reply to the request under way when it is in, on the event
  // thread, so that the worker need not wake for it; true when it was.
  bool collect_reply();
  // Whether the reply under way may wait unread until someone looks: nothing
  // waits behind it and nobody waits for it.
  bool quiet_wanted() const;
  // When an unchanged register is written again.
  std::chrono::steady_clock::time_point refresh_due() const;
  // Moves the timer to when the worker must look next.
  void arm(std::chrono::steady_clock::time_point at);
  enum class Woke { Line, Time, Told };
  // Sleeps on the line, the wake-up pipe and the timer (or until, without a
  // timer) until one speaks.
  Woke sleep_on_line(std::unique_lock<std::mutex>& lock,
                     std::chrono::steady_clock::time_point until);
  // The board has answered, or the time for it has run out.
  void answered(std::unique_lock<std::mutex>& lock, bool ok);
  // A good reply to the request under way.
  void carried();
#endif
  // Queues the message of a change between failing and working; true when
  // there was one.
  bool report(bool failed, const std::string& why);
  void told(std::unique_lock<std::mutex>& lock);
  // Waits before the next try; ends early when the end begins.
  void pause(std::unique_lock<std::mutex>& lock);
  // Connects a bus that is down; false (after reporting and pausing) when
  // it stays down.
  bool reconnect(std::unique_lock<std::mutex>& lock);

  const ModbusConfig config_;
  const ModbusTiming timing_;
  const std::string name_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the worker: a new byte, finishing, stopping
  std::condition_variable carried_;  // all_off_and_close: a byte reached the board
  std::uint8_t wanted_ = 0;
  bool changed_ = true;
  bool all_off_sent_ = false;  // the board has had the all-off of the start
  bool finishing_ = false;
  bool stop_ = false;
  bool failing_ = false;
  std::string why_failing_;  // the last failure, while failing_
  bool wanted_carried_ = false;
  bool done_ = false;  // the worker has ended
  std::vector<std::string> messages_;
  std::function<void()> wake_event_thread_;
  std::unique_ptr<Bus> bus_;  // the worker's; write() sends on it only while bus_free_
#if !defined(_WIN32)
  bool bus_free_ = false;   // connected, the worker asleep on the line, the bus left alone
  bool in_flight_ = false;  // a request is out and its reply not yet read
  bool reading_ = false;    // the worker reads the line without the lock
  int reply_error_ = 0;     // the event thread found the reply bad (an errno), for the worker
  std::uint8_t in_flight_byte_ = 0;
  std::chrono::steady_clock::time_point reply_due_, last_sent_, armed_at_;
  int wake_read_ = -1, wake_write_ = -1;
  int timer_ = -1;  // fires when the worker must look: the reply's due time, or the refresh's
#endif
  std::thread worker_;
};

}  // namespace fluvert::outputs
