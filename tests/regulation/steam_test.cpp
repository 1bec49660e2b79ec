#include "regulation/steam.h"

#include <gtest/gtest.h>

#include "control/mode.h"
#include "port/start_stop.h"
#include "port/switching.h"
#include "tests/support/takeoff_fixture.h"

namespace fluvert {
namespace {

using testing::TakeoffTest;

class SteamTest : public TakeoffTest {
 protected:
  explicit SteamTest(char decimal = '.') : TakeoffTest(decimal) {
    par_click(c);
    system_running();
  }
  bool cooling_idle() const { return !s.Timer3.enabled() && !s.Timer4.enabled(); }
};

// ---- Delay arming ----

struct DelayCase {
  double delay_ms;
  int first_ms;
  const char* minutes;
};

class DelayArmingTest : public SteamTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayArmingTest, SplitsIntoAFirstPartAndWholeMinutes) {
  const auto& p = GetParam();
  arm_cooling_delay(c, p.delay_ms);
  EXPECT_EQ(s.Timer3.interval(), p.first_ms);
  EXPECT_EQ(s.cooling_delay_count, p.minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelayArmingTest,
    ::testing::Values(DelayCase{6000, 6000, "0"}, DelayCase{60000, 60000, "0"},
                      DelayCase{61000, 1000, "1"}, DelayCase{90000, 30000, "1"},
                      DelayCase{120000, 60000, "1"}, DelayCase{150000, 30000, "2"},
                      DelayCase{2000.5, 2000, "0"}, DelayCase{2001.5, 2002, "0"}));

TEST_F(SteamTest, LongDelayStartsThePulseAfterItsWholeLength) {
  s.voda_vkl = "1000";
  s.Timer4.set_interval(1000);
  arm_cooling_delay(c, 90000);
  start_cooling_delay(c);
  rig.clock.advance(89999);
  EXPECT_TRUE(valve_closed());
  EXPECT_EQ(s.cooling_delay_count, "0");
  rig.clock.advance(1);
  EXPECT_TRUE(valve_open());
  EXPECT_TRUE(s.Timer4.enabled());
  EXPECT_FALSE(s.Timer3.enabled());
  rig.clock.advance(1000);
  EXPECT_TRUE(valve_closed());
  EXPECT_TRUE(cooling_idle());
}

// ---- The automatic branches ----

enum class Temp { Above, Below, Steady };

struct BranchCase {
  const char* name;
  Temp temp;
  const char* time3;
  const char* wait;
  bool delay_running;  // Timer3 still counting at the tick
  // expected
  BlockResult result;
  const char* time3_after;
  int delay_ms;  // Timer3 interval; -1: Timer3 not running afterwards
  bool pulse;    // Timer4 running afterwards
  bool open;
  const char* peregrev;
  const char* stab_temp;
  const char* wait_after;
};

class BranchTest : public SteamTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(BranchTest, ShortensOrLengthensTheDelay) {
  const auto& p = GetParam();
  switch (p.temp) {
    case Temp::Above:
      above();
      break;
    case Temp::Below:
      below();
      break;
    case Temp::Steady:
      steady();
      break;
  }
  s.time3 = p.time3;
  s.wait = p.wait;
  s.peregrev = "60";
  s.peregrev_def = "30";
  s.stab_temp = "4";
  s.Timer3.set_interval(2500);
  s.Timer3.set_enabled(p.delay_running);

  EXPECT_EQ(steam_takeoff(c), p.result);

  EXPECT_EQ(s.time3, p.time3_after);
  EXPECT_EQ(s.Timer3.enabled(), p.delay_ms >= 0);
  if (p.delay_ms >= 0) {
    EXPECT_EQ(s.Timer3.interval(), p.delay_ms);
  }
  EXPECT_EQ(s.Timer4.enabled(), p.pulse);
  EXPECT_EQ(p.open ? valve_open() : valve_closed(), true);
  EXPECT_EQ(s.peregrev, p.peregrev);
  EXPECT_EQ(s.stab_temp, p.stab_temp);
  EXPECT_EQ(s.wait, p.wait_after);
}

constexpr auto kGo = BlockResult::Continue;
constexpr auto kSupervise = BlockResult::GoToSupervision;

INSTANTIATE_TEST_SUITE_P(
    Table, BranchTest,
    ::testing::Values(BranchCase{"above_shortens", Temp::Above, "10000", "0", false, kGo, "6000",
                                 6000, true, true, "60", "0", "10"},
                      BranchCase{"above_gate_held", Temp::Above, "10000", "3", false, kGo, "10000",
                                 2500, true, true, "60", "0", "2"},
                      BranchCase{"above_rearms_a_running_delay", Temp::Above, "10000", "0", true,
                                 kGo, "6000", 6000, true, true, "60", "0", "10"},
                      BranchCase{"above_maximum_cooling", Temp::Above, "2000", "0", false, kGo, "0",
                                 -1, false, true, "59", "0", "10"},
                      // At 0 there is nothing left to thin out: the gate is not asked.
                      BranchCase{"above_at_0_skips_the_gate", Temp::Above, "0", "3", false, kGo,
                                 "0", -1, false, true, "59", "0", "3"},
                      // A delay of 0 starts the next pulse at once: here it is the pulse
                      // the tick has just given.
                      BranchCase{"above_down_to_0", Temp::Above, "4000", "0", false, kGo, "0", -1,
                                 true, true, "60", "0", "10"},
                      BranchCase{"below_lengthens", Temp::Below, "3000", "3", false, kGo, "4000",
                                 4000, false, false, "30", "0", "3"},
                      BranchCase{"below_waits_for_the_delay", Temp::Below, "3000", "3", true,
                                 kSupervise, "3000", 2500, false, false, "60", "4", "3"},
                      BranchCase{"steady_counts", Temp::Steady, "3000", "3", false, kGo, "3000",
                                 3000, false, false, "30", "5", "3"},
                      BranchCase{"steady_after_maximum_cooling_pulses_at_once", Temp::Steady, "0",
                                 "3", false, kGo, "0", -1, true, true, "30", "5", "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SteamTest, MaximumCoolingCountsDownTowardsTheStop) {
  above();
  s.time3 = "2000";
  s.wait = "0";
  s.peregrev = "60";
  steam_takeoff(c);
  EXPECT_EQ(s.News, "Максимум охлаждения!\r\nДо остановки 59 циклов ");
  for (int left = 58; left >= 0; --left) steam_takeoff(c);
  EXPECT_EQ(s.peregrev, "0");
  EXPECT_EQ(s.News, "Максимум охлаждения!\r\nДо остановки 0 циклов ");
}

TEST_F(SteamTest, AboveThresholdPulseEndsAfterItsLength) {
  above();
  s.time3 = "10000";
  s.wait = "0";
  s.voda_vkl = "700";
  steam_takeoff(c);
  ASSERT_TRUE(valve_open());
  rig.clock.advance(699);
  EXPECT_TRUE(valve_open());
  rig.clock.advance(1);
  EXPECT_TRUE(valve_closed());
  EXPECT_EQ(s.News, "Охлаждение отключено на\r\n6\r\n секунд");
  EXPECT_EQ(s.News_back, (Rgb{255, 200, 200}));
  rig.clock.advance(5300);  // the next pulse comes with the end of the delay
  EXPECT_TRUE(valve_open());
}

TEST_F(SteamTest, TenSteadyDecisionsLengthenTheDelayOnce) {
  steady();
  s.time3 = "2000";
  s.step_up = "1000";
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(steam_takeoff(c), BlockResult::Continue) << i;
    stability_step(c);
    if (i == 9) {
      EXPECT_EQ(s.stab_temp, "9");
      EXPECT_EQ(s.time3, "2000");
    }
    rig.clock.advance(3000);  // delay and pulse are over before the next decision
  }
  EXPECT_EQ(s.stab_temp, "0");
  EXPECT_EQ(s.time3, "3000");
}

TEST_F(SteamTest, PulseGuardClosesTheValveOutsideAPulse) {
  below();
  vkl(c);
  s.Timer3.set_interval(2500);
  s.Timer3.set_enabled(true);
  EXPECT_EQ(steam_takeoff(c), BlockResult::GoToSupervision);
  EXPECT_TRUE(valve_closed());
}

// ---- Reading check and the operator's valve command ----

struct CommandCase {
  const char* name;
  void (*setup)(ControlState&);
  BlockResult result;
  const char* news;
  bool open;
};

class CommandTest : public SteamTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, ComesBeforeTheRegulation) {
  const auto& p = GetParam();
  below();
  s.time3 = "3000";
  s.News = "before";
  s.Timer3.set_interval(2500);
  s.Timer3.set_enabled(true);
  s.Timer4.set_interval(1000);
  s.Timer4.set_enabled(true);
  p.setup(s);
  EXPECT_EQ(steam_takeoff(c), p.result);
  EXPECT_EQ(s.News, p.news);
  EXPECT_EQ(p.open ? valve_open() : valve_closed(), true);
  EXPECT_EQ(cooling_idle(), p.result == BlockResult::GoToSupervision);
  EXPECT_EQ(s.time3, "3000");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandTest,
    ::testing::Values(
        // Under automatic control vkl would leave only its own message.
        CommandCase{"reading_0_cools", [](ControlState& s) { s.T(2).text = "x"; },
                    BlockResult::GoToSupervision,
                    "Ошибка чтения температуры\r\nДатчик 2 (Насадка): x\r\nКлапан открыт", true},
        CommandCase{"closed_by_hand", [](ControlState& s) { s.Auto = false, s.stp = true; },
                    BlockResult::GoToSupervision, "Ручное управление.\r\nКлапан закрыт", false},
        CommandCase{"open_by_hand", [](ControlState& s) { s.Auto = false, s.Start = true; },
                    BlockResult::GoToSupervision, "Ручное управление.\r\nКлапан открыт", true},
        CommandCase{"no_command", [](ControlState& s) { s.Auto = false; }, BlockResult::Continue,
                    "before", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The end of a pulse ----

class SteamCommaTest : public SteamTest {
 protected:
  SteamCommaTest() : SteamTest(',') {}
};

TEST_F(SteamCommaTest, PulseEndShowsTheDelayInSeconds) {
  s.time3 = "6500";
  vkl(c);
  s.Timer4.set_enabled(true);
  Timer4_tick(c);
  EXPECT_TRUE(valve_closed());
  EXPECT_EQ(s.time3_S, "6,5");
  EXPECT_EQ(s.News, "Охлаждение отключено на\r\n6,5\r\n секунд");
  EXPECT_FALSE(s.Timer4.enabled());
}

TEST_F(SteamTest, PulseEndWithADelayThatIsNoNumberSaysSoAndEnds) {
  s.time3 = "долго";
  vkl(c);
  s.Timer4.set_interval(1000);
  s.Timer4.set_enabled(true);
  rig.clock.advance(1000);
  EXPECT_TRUE(valve_closed());
  EXPECT_FALSE(s.Timer4.enabled());
  EXPECT_NE(s.News.find("долго"), std::string::npos);
}

TEST_F(SteamTest, PulseEndingAfterAStopKeepsTheStopMessage) {
  above();
  s.time3 = "10000";
  s.voda_vkl = "1000";
  steam_takeoff(c);
  ASSERT_TRUE(s.Timer4.enabled());
  s.stop_reason = "Перегрев";
  system_stop(c);
  const std::string stop_message = "СИСТЕМА ОСТАНОВЛЕНА\r\nПерегрев";
  ASSERT_EQ(s.News, stop_message);

  rig.clock.advance(1000);
  EXPECT_EQ(s.News, stop_message);
  EXPECT_TRUE(valve_closed());
  EXPECT_FALSE(s.Timer4.enabled());
  EXPECT_FALSE(s.Timer3.enabled());
}

}  // namespace
}  // namespace fluvert
