#include "state/timer.h"

#include <gtest/gtest.h>

#include "state/errors.h"
#include "tests/support/virtual_clock.h"

namespace fluvert {
namespace {

struct Counted {
  explicit Counted(testing::VirtualClock& clock, int interval, bool enabled)
      : timer(interval, enabled) {
    timer.on_tick = [this, &clock] { fired_at.push_back(clock.now()); };
    timer.attach(&clock);
  }
  Timer timer;
  std::vector<long long> fired_at;
};

TEST(Timer, RepeatsWhileEnabledAndOneShotStopsItself) {
  testing::VirtualClock clock;
  Counted repeat(clock, 300, true);
  Timer one_shot(500, true);
  int one_shot_ticks = 0;
  one_shot.on_tick = [&] {
    ++one_shot_ticks;
    one_shot.set_enabled(false);
  };
  one_shot.attach(&clock);
  clock.advance(1000);
  EXPECT_EQ(repeat.fired_at, (std::vector<long long>{300, 600, 900}));
  EXPECT_EQ(one_shot_ticks, 1);
}

TEST(Timer, IntervalZeroNeverFires) {
  testing::VirtualClock clock;
  Counted t(clock, 0, true);
  clock.advance(100000);
  EXPECT_TRUE(t.fired_at.empty());
}

TEST(Timer, RefusesIntervalsOutsideTheToolkitRange) {
  testing::VirtualClock clock;
  Counted t(clock, 100, true);
  EXPECT_THROW(t.timer.set_interval(65536), ControlError);
  EXPECT_THROW(t.timer.set_interval(-1), ControlError);
  EXPECT_NO_THROW(t.timer.set_interval(65535));
  t.timer.set_interval(100);
  clock.advance(100);
  EXPECT_EQ(t.fired_at, (std::vector<long long>{100}));
}

TEST(Timer, SettingTheIntervalOfARunningTimerRestartsItsCount) {
  testing::VirtualClock clock;
  Counted t(clock, 1000, true);
  clock.advance(700);
  t.timer.set_interval(1000);
  clock.advance(999);
  EXPECT_TRUE(t.fired_at.empty());
  clock.advance(1);
  EXPECT_EQ(t.fired_at, (std::vector<long long>{1700}));
}

TEST(Timer, EnablingARunningTimerKeepsItsCount) {
  testing::VirtualClock clock;
  Counted t(clock, 1000, true);
  clock.advance(700);
  t.timer.set_enabled(true);
  clock.advance(300);
  EXPECT_EQ(t.fired_at, (std::vector<long long>{1000}));
  t.timer.set_enabled(false);
  clock.advance(5000);
  EXPECT_EQ(t.fired_at.size(), 1u);
}

TEST(VirtualClock, FiresDueTimersInTimeOrderOneEventAtATime) {
  testing::VirtualClock clock;
  std::vector<std::string> order;
  Timer a(200, true), b(100, true);
  a.on_tick = [&] {
    order.push_back("a@" + std::to_string(clock.now()));
    a.set_enabled(false);
    b.set_interval(50);  // b, also due now, is restarted from a's moment
  };
  b.on_tick = [&] {
    order.push_back("b@" + std::to_string(clock.now()));
    if (clock.now() >= 250) b.set_enabled(false);
  };
  a.attach(&clock);
  b.attach(&clock);
  clock.advance(1000);
  // At 200 both are due; a was scheduled first, so it fires first.
  EXPECT_EQ(order, (std::vector<std::string>{"b@100", "a@200", "b@250"}));
}

}  // namespace
}  // namespace fluvert
