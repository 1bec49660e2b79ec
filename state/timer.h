// A millisecond timer of the window, as the control logic sees it. Every timer
// repeats while enabled; the one-shot timers disable themselves in their own
// tick. An interval of 0 never fires. The timer host (Qt's event loop in the
// program, a virtual clock in tests) does the counting and calls fire().
#pragma once

#include <functional>

namespace fluvert {

class Timer;

class TimerHost {
 public:
  virtual ~TimerHost() = default;
  // The timer was enabled from disabled, or its interval was set while it
  // runs: its count starts again from now.
  virtual void restart(Timer& t) = 0;
  // The timer was disabled.
  virtual void stop(Timer& t) = 0;
  // The host's clock in milliseconds since it was made; the status snapshot
  // takes its times from here, never from the wall clock.
  virtual long long now_ms() const = 0;
};

class Timer {
 public:
  static constexpr long long kMaxIntervalMs = 65535;

  Timer(int interval_ms, bool enabled) : interval_(interval_ms), enabled_(enabled) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int interval() const { return interval_; }
  bool enabled() const { return enabled_; }

  // Refuses (with a ControlError) an interval above 65535 ms or below 0 and
  // leaves the timer as it was. Setting the interval of a running timer
  // restarts its count.
  void set_interval(long long ms);
  // Enabling a running timer keeps its count; disabling stops it.
  void set_enabled(bool on);

  // Called by the host when the interval has run out.
  void fire() {
    if (enabled_ && on_tick) on_tick();
  }

  // Attaches the timer to its host; an enabled timer starts counting now.
  void attach(TimerHost* host);
  TimerHost* host() const { return host_; }

  std::function<void()> on_tick;
  const char* name = "";

 private:
  int interval_;
  bool enabled_;
  TimerHost* host_ = nullptr;
};

}  // namespace fluvert
