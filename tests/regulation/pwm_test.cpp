#include "regulation/pwm.h"

#include <gtest/gtest.h>

#include "control/mode.h"
#include "port/switching.h"
#include "state/errors.h"
#include "tests/support/takeoff_fixture.h"

namespace fluvert {
namespace {

using testing::TakeoffTest;

class PwmTest : public TakeoffTest {
 protected:
  explicit PwmTest(char decimal = '.') : TakeoffTest(decimal) { SHIM_click(c); }
  bool phases_stopped() const { return !s.Timer8.enabled() && !s.Timer9.enabled(); }
};

// ---- Phase arming ----

struct ArmingCase {
  int interval_s;
  const char* otb;
  int closed_ms, open_ms;
};

class PhaseArmingTest : public PwmTest, public ::testing::WithParamInterface<ArmingCase> {};

TEST_P(PhaseArmingTest, SplitsTheCycleRoundingHalvesToEven) {
  const auto& p = GetParam();
  s.Interval.set(p.interval_s);
  s.otb = p.otb;
  arm_phases(c);
  EXPECT_EQ(s.Timer8.interval(), p.closed_ms);
  EXPECT_EQ(s.Timer9.interval(), p.open_ms);
  EXPECT_TRUE(s.Timer8.enabled());
  EXPECT_FALSE(s.Timer9.enabled());
}

INSTANTIATE_TEST_SUITE_P(Table, PhaseArmingTest,
                         ::testing::Values(ArmingCase{2, "30000", 1400, 600},
                                           ArmingCase{2, "12325", 1754, 246},
                                           ArmingCase{60, "98000", 1200, 58800},
                                           ArmingCase{1, "99999", 0, 1000},
                                           ArmingCase{60, "100000", 0, 60000}));

class PwmCommaTest : public PwmTest {
 protected:
  PwmCommaTest() : PwmTest(',') {}
};

TEST_F(PwmCommaTest, PhasesOpenAndCloseTheValveAndReportTheRate) {
  s.otb = "12325";
  arm_phases(c);
  rig.clock.advance(1753);
  EXPECT_TRUE(valve_closed());
  rig.clock.advance(1);
  EXPECT_TRUE(valve_open());
  EXPECT_EQ(s.News, "Отбор 12,325%\r\nклапан открыт");
  EXPECT_TRUE(s.Timer9.enabled());
  rig.clock.advance(246);
  EXPECT_TRUE(valve_closed());
  EXPECT_EQ(s.News, "Отбор 12,325%\r\nклапан закрыт");
  EXPECT_TRUE(phases_stopped()) << "the next cycle starts only with the next arming";
}

TEST_F(PwmTest, OpenPhaseOfTheEndingCycleDoesNotRunIntoTheNextClosedPhase) {
  s.otb = "30000";
  below();
  s.wait_ch.set(0);
  arm_phases(c);
  rig.clock.advance(1999);  // the tick falls due with the end of the open phase
  ASSERT_TRUE(valve_open());
  pwm_takeoff(c);
  EXPECT_TRUE(valve_closed());
  EXPECT_FALSE(s.Timer9.enabled());
  EXPECT_EQ(s.Timer8.interval(), 1380);  // 31 %
  rig.clock.advance(1379);
  EXPECT_TRUE(valve_closed());
  rig.clock.advance(1);
  EXPECT_TRUE(valve_open());
}

TEST_F(PwmTest, ClosedPhaseStartsWithTheValveClosedAfterAHeldOpenCycle) {
  below();
  s.wait_ch.set(0);
  s.otb = "99000";
  pwm_takeoff(c);
  ASSERT_EQ(s.News, "Отбор максимальный");
  ASSERT_TRUE(valve_open());
  s.dopusk.set(5);
  temps("88.3", "70");  // above, within the tolerance
  pwm_takeoff(c);
  EXPECT_EQ(s.otb, "96000");
  EXPECT_TRUE(valve_closed());
  rig.clock.advance(80);
  EXPECT_TRUE(valve_open());
}

// ---- Automatic rate ----

enum class Temp { Above, Beyond, Below, Steady };
enum class Phases { Armed, Stopped, Kept };

struct RateCase {
  const char* name;
  Temp temp;
  const char* otb;
  const char* wait;  // nullptr: gate off
  const char* stab_temp;
  // expected
  const char* otb_after;
  const char* wait_after;
  const char* stab_after;
  Phases phases;
  const char* news;  // nullptr: the block leaves News alone
  bool open;
};

class RateTest : public PwmTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateTest, FollowsTheBranchesAndTheGate) {
  const auto& p = GetParam();
  // dopusk 5 (0.5 degrees) over V(1) 880
  s.dopusk.set(5);
  switch (p.temp) {
    case Temp::Above:
      temps("88.3", "70");
      break;
    case Temp::Beyond:
      temps("88.6", "70");
      break;
    case Temp::Below:
      below();
      break;
    case Temp::Steady:
      steady();
      break;
  }
  s.otb = p.otb;
  s.wait_ch.set(p.wait ? 1 : 0);
  s.wait = p.wait ? p.wait : "";
  s.stab_temp = p.stab_temp;
  s.Timer8.set_interval(777);
  s.Timer8.set_enabled(true);
  s.News = "before";

  pwm_takeoff(c);

  EXPECT_EQ(s.otb, p.otb_after);
  if (p.wait) {
    EXPECT_EQ(s.wait, p.wait_after);
  }
  EXPECT_EQ(s.stab_temp, p.stab_after);
  EXPECT_EQ(s.News, p.news ? p.news : "before");
  EXPECT_EQ(p.open ? valve_open() : valve_closed(), true);
  switch (p.phases) {
    case Phases::Armed: {
      const double rate = std::stod(p.otb_after);
      EXPECT_EQ(s.Timer8.interval(), static_cast<int>((100000 - rate) * 2 / 100));
      EXPECT_TRUE(s.Timer8.enabled());
      break;
    }
    case Phases::Stopped:
      EXPECT_TRUE(phases_stopped());
      break;
    case Phases::Kept:
      EXPECT_TRUE(s.Timer8.enabled());
      EXPECT_EQ(s.Timer8.interval(), 777);
      break;
  }
}

constexpr const char* kStopped = "Отбор остановлен";
constexpr const char* kMaximum = "Отбор максимальный";

INSTANTIATE_TEST_SUITE_P(
    Table, RateTest,
    ::testing::Values(RateCase{"below_raises", Temp::Below, "20000", nullptr, "3", "21000", "", "0",
                               Phases::Armed, nullptr, false},
                      RateCase{"below_gate_held", Temp::Below, "20000", "3", "0", "20000", "2", "0",
                               Phases::Armed, nullptr, false},
                      RateCase{"below_gate_open_reloads", Temp::Below, "20000", "0", "0", "21000",
                               "10", "0", Phases::Armed, nullptr, false},
                      RateCase{"below_to_full_holds_open", Temp::Below, "99000", "0", "0", "100000",
                               "10", "0", Phases::Kept, kMaximum, true},
                      RateCase{"above_lowers", Temp::Above, "20000", nullptr, "5", "16000", "", "0",
                               Phases::Armed, nullptr, false},
                      RateCase{"above_lowering_not_above_0", Temp::Above, "4000", "0", "0", "0",
                               "10", "0", Phases::Stopped, kStopped, false},
                      RateCase{"above_small_rate_gate_held", Temp::Above, "3000", "4", "0", "3000",
                               "3", "0", Phases::Stopped, kStopped, false},
                      RateCase{"beyond_tolerance", Temp::Beyond, "20000", "0", "0", "16000", "10",
                               "0", Phases::Stopped, kStopped, false},
                      RateCase{"beyond_tolerance_gate_held", Temp::Beyond, "20000", "5", "0",
                               "20000", "4", "0", Phases::Stopped, kStopped, false},
                      RateCase{"steady_keeps_rate", Temp::Steady, "20000", "0", "3", "20000", "0",
                               "4", Phases::Armed, nullptr, false},
                      RateCase{"steady_at_0_stops", Temp::Steady, "0", "0", "0", "0", "0", "1",
                               Phases::Kept, kStopped, false},
                      RateCase{"steady_near_full_holds_open", Temp::Steady, "99500", "0", "0",
                               "100000", "10", "1", Phases::Kept, kMaximum, true},
                      RateCase{"tenth_steady_tick_raises", Temp::Steady, "20000", "0", "9", "21000",
                               "10", "0", Phases::Armed, nullptr, false},
                      RateCase{"tenth_steady_tick_at_full", Temp::Steady, "99000", "0", "9",
                               "100000", "10", "0", Phases::Kept, kMaximum, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PwmTest, NineSteadyTicksKeepTheRateAndTheTenthRaisesIt) {
  steady();
  s.otb = "20000";
  s.wait_ch.set(0);
  for (int i = 1; i <= 9; ++i) pwm_takeoff(c);
  EXPECT_EQ(s.otb, "20000");
  EXPECT_EQ(s.stab_temp, "9");
  pwm_takeoff(c);
  EXPECT_EQ(s.otb, "21000");
  EXPECT_EQ(s.stab_temp, "0");
}

TEST_F(PwmTest, GateLetsEveryEleventhChangeThrough) {
  above();
  s.otb = "90000";
  s.wait = "0";
  std::vector<std::string> rates;
  for (int i = 0; i < 12; ++i) {
    pwm_takeoff(c);
    rates.push_back(s.otb);
  }
  EXPECT_EQ(rates.front(), "86000");
  EXPECT_EQ(rates[10], "86000");
  EXPECT_EQ(rates[11], "82000");
}

// ---- Manual rate ----

struct ManualCase {
  int percent;
  const char* otb_after;
  Phases phases;
  const char* news;
  bool open;
};

class ManualRateTest : public PwmTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualRateTest, ReplacesTheAutomaticRate) {
  const auto& p = GetParam();
  above();  // the regulation would lower the rate; the manual rate wins
  s.manual_otb_Ch.set(1);
  s.manual_otb.set(p.percent);
  s.wait = "4";
  s.stab_temp = "3";
  pwm_takeoff(c);
  EXPECT_EQ(s.otb, p.otb_after);
  EXPECT_EQ(p.open ? valve_open() : valve_closed(), true);
  if (p.news) {
    EXPECT_EQ(s.News, p.news);
  }
  EXPECT_EQ(p.phases == Phases::Stopped, phases_stopped());
  EXPECT_EQ(s.wait, "4");
  EXPECT_EQ(s.stab_temp, "3");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManualRateTest,
    ::testing::Values(ManualCase{35, "35000", Phases::Armed, nullptr, false},
                      ManualCase{100, "100000", Phases::Stopped, kMaximum, true},
                      // 99 % + step_up is not below 100 %
                      ManualCase{99, "100000", Phases::Stopped, kMaximum, true},
                      ManualCase{0, "0", Phases::Stopped, kStopped, false}));

TEST_F(PwmTest, GreyedManualSwitchLeavesTheRateToTheRegulation) {
  below();
  s.wait_ch.set(0);
  s.manual_otb_Ch.set(1);
  s.manual_otb_Ch.enabled = false;
  s.manual_otb.set(50);
  s.otb = "20000";
  pwm_takeoff(c);
  EXPECT_EQ(s.otb, "21000");
}

// ---- Reading check and the operator's valve command ----

struct CommandCase {
  const char* name;
  void (*setup)(ControlState&);
  const char* news;
  bool open;
  bool stops;
};

class CommandTest : public PwmTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, ComesBeforeTheRegulation) {
  const auto& p = GetParam();
  below();
  s.otb = "20000";
  s.News = "before";
  arm_phases(c);
  p.setup(s);
  pwm_takeoff(c);
  EXPECT_EQ(s.News, p.news);
  EXPECT_EQ(p.open ? valve_open() : valve_closed(), true);
  EXPECT_EQ(phases_stopped(), p.stops);
  EXPECT_EQ(s.otb, "20000") << "the rate is not changed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandTest,
    ::testing::Values(
        CommandCase{"tank_reads_0",
                    [](ControlState& s) {
                      set_row_enabled(s, 3, true);
                      s.T(3).text = "0";
                      s.stp = false, s.Auto = false, s.Start = true;
                    },
                    "Ошибка чтения температуры\r\nДатчик 5 (Бак): 0\r\n", false, true},
        CommandCase{"closed_by_hand", [](ControlState& s) { s.Auto = false, s.stp = true; },
                    "Ручное управление\r\nКлапан закрыт", false, true},
        CommandCase{"open_by_hand", [](ControlState& s) { s.Auto = false, s.Start = true; },
                    "Ручное управление\r\nКлапан открыт", true, true},
        CommandCase{"no_command", [](ControlState& s) { s.Auto = false; }, "before", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PwmTest, RateThatIsNoNumberLeavesRateAndPhasesToTheTicksTrap) {
  below();
  s.otb = "20000";
  arm_phases(c);
  s.otb = "много";
  EXPECT_THROW(pwm_takeoff(c), ControlError);
  EXPECT_EQ(s.otb, "много");
  EXPECT_TRUE(s.Timer8.enabled());
}

}  // namespace
}  // namespace fluvert
