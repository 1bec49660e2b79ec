#include "control/mode.h"

#include <gtest/gtest.h>

#include "regulation/regulation.h"
#include "tests/support/takeoff_fixture.h"

namespace fluvert {
namespace {

using testing::TakeoffTest;

void set_target(ControlState& s, int target) {
  for (int i = 1; i <= 3; ++i) s.opstop(i) = i == target;
}

struct GoverningCase {
  const char* name;
  int target;  // 0: no item checked
  int v1, v2;
  const char *t1, *t2;
  Governing expected;
};

class GoverningTest : public TakeoffTest, public ::testing::WithParamInterface<GoverningCase> {};

TEST_P(GoverningTest, ComparesStrictlyWithTheTargetsThresholds) {
  const auto& p = GetParam();
  set_target(s, p.target);
  s.V(1).set(p.v1);
  s.V(2).set(p.v2);
  temps(p.t1, p.t2);
  EXPECT_EQ(governing_test(c), p.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoverningTest,
    ::testing::Values(GoverningCase{"condenser_above", 1, 785, 770, "78.6", "10", Governing::Above},
                      GoverningCase{"condenser_at_threshold_is_steady", 1, 785, 770, "78.5", "99",
                                    Governing::Steady},
                      GoverningCase{"condenser_below", 1, 785, 770, "78.4", "99", Governing::Below},
                      GoverningCase{"packing_only", 2, 785, 770, "99", "76.9", Governing::Below},
                      GoverningCase{"both_one_above", 3, 880, 770, "88.1", "70", Governing::Above},
                      GoverningCase{"both_one_at_threshold", 3, 880, 770, "88", "70",
                                    Governing::Steady},
                      GoverningCase{"both_below", 3, 880, 770, "87.9", "76.9", Governing::Below},
                      GoverningCase{"decimal_comma_ends_the_number", 1, 880, 770, "88,5", "99",
                                    Governing::Steady},
                      GoverningCase{"no_target_checked_governs_both", 0, 880, 770, "80", "77.1",
                                    Governing::Above}),
    [](const auto& info) { return std::string(info.param.name); });

struct ToleranceCase {
  const char* name;
  int v2, dopusk;
  const char* t2;
  bool beyond;
};

class ToleranceTest : public TakeoffTest, public ::testing::WithParamInterface<ToleranceCase> {};

TEST_P(ToleranceTest, MarginIsAddedAsTenthsOfADegree) {
  const auto& p = GetParam();
  set_target(s, 2);
  s.V(2).set(p.v2);
  temps("99", p.t2);
  ASSERT_TRUE(above_threshold(c, 0));
  EXPECT_EQ(above_threshold(c, p.dopusk), p.beyond);
}

INSTANTIATE_TEST_SUITE_P(Table, ToleranceTest,
                         ::testing::Values(ToleranceCase{"within", 800, 5, "80.4", false},
                                           ToleranceCase{"at_the_margin", 800, 5, "80.5", false},
                                           ToleranceCase{"beyond", 800, 5, "80.6", true},
                                           // 70.1 + 0.1 is a hair below 70.2 in double
                                           // precision: the sum is not rounded away.
                                           ToleranceCase{"sum_of_tenths", 701, 1, "70.2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The mode menu ----

using Click = void (*)(Core&);

struct ModeCase {
  const char* name;
  Click click;
  bool liquid, par, shim;
  bool stops_delay;   // Timer3
  bool stops_phases;  // Timer8, Timer9
};

class ModeMenuTest : public TakeoffTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeMenuTest, ResetsTheCountersAndStopsTheOtherModesTimers) {
  const auto& p = GetParam();
  SHIM_click(c);
  s.time3_def = "5000";
  s.peregrev_def = "7";
  s.voda_vkl_def = "300";
  s.time3 = "9";
  s.stab_temp = "4";
  s.otb = "20000";
  for (Timer* t : {&s.Timer3, &s.Timer4, &s.Timer8, &s.Timer9}) {
    t->set_interval(5000);
    t->set_enabled(true);
  }
  const auto port_writes = rig.trace.rows.size();
  const std::string settings = testing::read_file(c.settings_path);

  p.click(c);

  EXPECT_EQ((std::array{s.liquid, s.par, s.SHIM}), (std::array{p.liquid, p.par, p.shim}));
  EXPECT_EQ(s.time3, "5000");
  EXPECT_EQ(s.peregrev, "7");
  EXPECT_EQ(s.voda_vkl, "300");
  EXPECT_EQ(s.stab_temp, "0");
  EXPECT_EQ(s.otb, "0");
  EXPECT_EQ(s.Timer3.enabled(), !p.stops_delay);
  EXPECT_EQ(s.Timer8.enabled(), !p.stops_phases);
  EXPECT_EQ(s.Timer9.enabled(), !p.stops_phases);
  EXPECT_TRUE(s.Timer4.enabled()) << "a cooling pulse ends on its own";
  for (bool enabled : {s.dopusk.enabled, s.dopusk1.enabled, s.Dopusk2.enabled,
                       s.manual_otb_2.enabled, s.manual_otb_Ch.enabled})
    EXPECT_EQ(enabled, p.shim);
  EXPECT_EQ(rig.trace.rows.size(), port_writes) << "no output is switched";
  EXPECT_EQ(testing::read_file(c.settings_path), settings) << "the mode is not stored";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModeMenuTest,
    ::testing::Values(ModeCase{"liquid", liquid_click, true, false, false, true, true},
                      ModeCase{"par", par_click, false, true, false, false, true},
                      ModeCase{"SHIM_again", SHIM_click, false, false, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakeoffTest, ManualRateControlsFollowTheSwitchWhenPwmIsChosen) {
  SHIM_click(c);
  EXPECT_TRUE(s.manual_otb_Ch.enabled);
  EXPECT_FALSE(s.manual_otb.enabled);
  EXPECT_FALSE(s.manual_otb_1.enabled);

  s.manual_otb_Ch.set(1);
  liquid_click(c);
  EXPECT_FALSE(s.manual_otb.enabled);
  EXPECT_FALSE(s.manual_otb_Ch.enabled);
  EXPECT_EQ(s.manual_otb_Ch.value(), 1) << "leaving PWM ends the override without unchecking";

  SHIM_click(c);
  EXPECT_TRUE(s.manual_otb.enabled);
  EXPECT_TRUE(s.manual_otb_1.enabled);
}

// ---- The control-target menu ----

struct TargetCase {
  int item;
  bool row1, row2;
  const char* lines[3];  // settings lines 4..6
};

class TargetMenuTest : public TakeoffTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetMenuTest, EnablesTheGoverningRowsAndStoresTheChoice) {
  const auto& p = GetParam();
  testing::RecordingEvents events;
  c.events = &events;
  opstop_click(c, p.item);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(s.opstop(i), i == p.item);
  for (int row : {1, 2}) {
    const bool on = row == 1 ? p.row1 : p.row2;
    EXPECT_EQ(row_enabled(s, row), on);
    EXPECT_EQ(s.L(row).enabled, on);
    EXPECT_EQ(s.T2(row).enabled, on);
    EXPECT_EQ(s.V(row).enabled, on);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(settings_line(4 + i), p.lines[i]);
  ASSERT_FALSE(events.events.empty());
  EXPECT_EQ(events.events.front().kind, "target");
}

INSTANTIATE_TEST_SUITE_P(Table, TargetMenuTest,
                         ::testing::Values(TargetCase{1, true, false, {"True", "False", "False"}},
                                           TargetCase{2, false, true, {"False", "True", "False"}},
                                           TargetCase{3, true, true, {"False", "False", "True"}}));

}  // namespace
}  // namespace fluvert
