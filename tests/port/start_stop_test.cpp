#include "port/start_stop.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/start_button.h"
#include "port/switching.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using Rows = std::vector<testing::RecordingTrace::Row>;
using testing::pin_text;

const char* const kStopNews = "СИСТЕМА ОСТАНОВЛЕНА\r\nОстановлено пользователем";

// ps(1) pin(0), pf(2) pin(1), zm(3) pin(2), puls(4) pin(3); ss(5) pin(4) when
// the case assigns one.
struct StopCase {
  const char* name;
  int Ch_pulse;
  bool ss;
  Rows rows;
  const char* after;
};

class StopButton : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopButton, ClosesCoolsOffRaisesStopPinAndHaltsTheTick) {
  const auto& p = GetParam();
  testing::Rig rig;
  testing::RecordingEvents events;
  rig.c().events = &events;
  auto& s = rig.s();
  s.ps(1) = s.pf(2) = s.zm(3) = s.puls(4) = true;
  s.ss(5) = p.ss;
  s.Ch_pulse.set(p.Ch_pulse);
  // Running: valve open, coil cooling on, run signal up.
  s.pin(0) = s.pin(2) = s.pin(3) = "1";
  s.otb = "42000";
  for (Timer* t :
       {&s.Timer1, &s.Timer3, &s.Timer4, &s.Timer5, &s.Timer6, &s.Timer7, &s.Timer8, &s.Timer9}) {
    t->set_interval(10000);
    t->set_enabled(true);
  }

  Stop_sys_button_click(rig.c());

  EXPECT_EQ(rig.trace.rows, p.rows);
  EXPECT_EQ(pin_text(s), p.after);
  for (Timer* t : {&s.Timer1, &s.Timer3, &s.Timer8, &s.Timer9})
    EXPECT_FALSE(t->enabled()) << t->name;
  // The other one-shot timers only lower an output when they fire.
  for (Timer* t : {&s.Timer4, &s.Timer5, &s.Timer6, &s.Timer7})
    EXPECT_TRUE(t->enabled()) << t->name;
  EXPECT_EQ(s.News, kStopNews);
  EXPECT_EQ(s.News_back, kNewsClosedBack);
  EXPECT_EQ(s.caption, "СТОП");
  EXPECT_EQ(s.Klapan_status, "0");
  EXPECT_EQ(s.otb, "0");
  EXPECT_EQ(events.kinds(),
            (std::vector<std::string>{"valve close", "coil cooling off", "system stop"}));
  EXPECT_EQ(events.events.back().text, "Остановлено пользователем");
}

INSTANTIATE_TEST_SUITE_P(
    Stop, StopButton,
    ::testing::Values(
        // otkl (valve-close pin up, open pin down), otkl2, then the final write.
        StopCase{"ConstantRunSignalLowered", 0, true, {{0, 14}, {0, 10}, {0, 18}}, "01001000"},
        StopCase{"PulsedRunSignalLeftToTimer7", 1, true, {{0, 14}, {0, 10}, {0, 26}}, "01011000"},
        StopCase{"NoStopPin", 0, false, {{0, 14}, {0, 10}, {0, 2}}, "01000000"}),
    [](const auto& info) { return info.param.name; });

TEST(Stop, ShowsTheReasonTheCallerSet) {
  testing::Rig rig;
  rig.s().stop_reason = "Перегрев";
  system_stop(rig.c());
  EXPECT_EQ(rig.s().News, "СИСТЕМА ОСТАНОВЛЕНА\r\nПерегрев");
}

// With no port library every write opens a message box, and the event loop
// delivers timer events while it is open. A PWM phase end or a tick arriving
// then must not reopen the valve behind the stop.
TEST(Stop, TimerEventsInsideAPortMessageCannotReopenTheValve) {
  testing::Rig rig;
  auto& s = rig.s();
  rig.first.available = rig.second.available = false;
  s.ps(1) = s.pf(2) = true;
  vkl(rig.c());
  s.Timer8.on_tick = [&] {  // stands in for the end of the PWM closed phase
    s.Timer8.set_enabled(false);
    vkl(rig.c());
  };
  for (Timer* t : {&s.Timer1, &s.Timer8}) {
    t->set_interval(100);
    t->set_enabled(true);
  }
  rig.op.during_message = [&] { rig.clock.advance(1000); };

  Stop_sys_button_click(rig.c());

  EXPECT_EQ(pin_text(s), "01000000");
  EXPECT_EQ(s.Klapan_status, "0");
  EXPECT_EQ(s.News, kStopNews);
}

TEST(Start, ResetsCountersClearsEveryPinAndStartsTheTick) {
  testing::Rig rig;
  testing::RecordingEvents events;
  rig.c().events = &events;
  auto& s = rig.s();
  s.ss(2) = s.pf(3) = true;
  s.time3 = "7000";
  s.time3_def = "3000";
  s.peregrev = "0";
  s.peregrev_def = "45";
  s.voda_vkl = "10";
  s.voda_vkl_def = "1500";
  s.stab_temp = "12";
  s.otb = "50000";
  s.stop_reason = "Перегрев";
  for (auto& p : s.pin) p = "1";

  Start_sys_button_click(rig.c());

  EXPECT_EQ(s.time3, "3000");
  EXPECT_EQ(s.peregrev, "45");
  EXPECT_EQ(s.voda_vkl, "1500");
  EXPECT_EQ(s.stab_temp, "0");
  EXPECT_EQ(s.otb, "0");
  EXPECT_EQ(s.stop_reason, "");
  EXPECT_EQ(pin_text(s), "00000000");
  // The start-up's closing of the valve, then everything low.
  EXPECT_EQ(rig.trace.rows, (Rows{{0, 255}, {0, 0}}));
  EXPECT_EQ(events.kinds().back(), "system start");

  // The first tick comes one interval later.
  EXPECT_TRUE(s.Timer1.enabled());
  rig.clock.advance(1999);
  EXPECT_NE(s.Shape1, (Rgb{255, 0, 0}));
  rig.clock.advance(1);
  EXPECT_EQ(s.Shape1, (Rgb{255, 0, 0}));
}

// Start, two ticks, stop half way through the second pulse. puls(1) byte 1,
// ss(2) byte 2, pf(3) byte 4. The log cannot be read, so the regulation is
// skipped; the supervision switches the coil cooling off on every tick.
struct RunCase {
  const char* name;
  int Ch_pulse;
  Rows rows;
};

class StartRunStop : public ::testing::TestWithParam<RunCase> {};

TEST_P(StartRunStop, PortTrace) {
  const auto& p = GetParam();
  testing::Rig rig;
  auto& s = rig.s();
  s.puls(1) = s.ss(2) = s.pf(3) = true;
  s.Ch_pulse.set(p.Ch_pulse);
  s.LogPath(1) = rig.dir.file("missing.log");
  Start_sys_button_click(rig.c());
  rig.trace.rows.clear();
  rig.clock.advance(4500);
  Stop_sys_button_click(rig.c());
  rig.clock.advance(20000);
  EXPECT_EQ(rig.trace.rows, p.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Start, StartRunStop,
    ::testing::Values(
        // Held high from every tick's own write until the stop lowers it.
        RunCase{"ConstantRunSignal",
                0,
                {{2000, 1}, {2000, 1}, {4000, 1}, {4000, 1}, {4500, 5}, {4500, 5}, {4500, 6}}},
        // Raised on the tick's coil write, lowered by Timer7 1000 ms later, also
        // after the stop.
        RunCase{"PulsedRunSignal",
                1,
                {{2000, 1}, {3000, 0}, {4000, 1}, {4500, 5}, {4500, 5}, {4500, 7}, {5000, 6}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace fluvert
