// A virtual clock for the core's timers: time advances only when a test says
// so, and due timers fire in time order, one event at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "state/timer.h"

namespace fluvert::testing {

class VirtualClock : public TimerHost {
 public:
  void restart(Timer& t) override;
  void stop(Timer& t) override;

  // Advances time by ms, firing every timer that falls due on the way. A timer
  // that a handler restarts is counted again from the moment of that handler.
  void advance(long long ms);
  // Advances to the next due timer and fires it; returns false when none is due.
  bool fire_next(long long limit_ms = 1LL << 40);
  long long now() const { return now_; }
  long long now_ms() const override { return now_; }
  bool scheduled(const Timer& t) const { return due_.count(const_cast<Timer*>(&t)) != 0; }
  long long due(const Timer& t) const { return due_.at(const_cast<Timer*>(&t)).at; }

  // Runs a due timer's tick; a test sets it to run every timer event as the
  // program's event loop does (through run_event).
  std::function<void(Timer&)> dispatch = [](Timer& t) { t.fire(); };

 private:
  struct Due {
    long long at;
    std::uint64_t order;
  };
  Timer* next_due(long long limit) const;
  std::map<Timer*, Due> due_;
  long long now_ = 0;
  std::uint64_t order_ = 0;
};

}  // namespace fluvert::testing
