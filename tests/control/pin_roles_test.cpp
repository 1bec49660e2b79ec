#include "control/pin_roles.h"

#include <gtest/gtest.h>

#include "port/valve_commands.h"
#include "settings/load.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::file_line;
using testing::pin_text;
using testing::Rig;

std::string marks(const Marks<8>& m) {
  std::string t;
  for (bool b : m) t += b ? '1' : '0';
  return t;
}

struct ClickCase {
  const char* name;
  void (*click)(Core&, int);
  Marks<8> ControlState::*group;
  int first_line;  // the group's first line in the settings file
  std::vector<int> clicks;
  const char* expected;
};

class PinRole : public ::testing::TestWithParam<ClickCase> {};

TEST_P(PinRole, KeepsAtMostOnePinAndStoresIt) {
  Rig rig;
  load_settings(rig.c());
  const auto& p = GetParam();
  for (int i : p.clicks) p.click(rig.c(), i);
  EXPECT_EQ(marks(rig.s().*p.group), p.expected);
  std::string stored;
  for (int k = 0; k < 8; ++k)
    stored += file_line(rig.c().settings_path, p.first_line + k) == "True" ? '1' : '0';
  EXPECT_EQ(stored, p.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, PinRole,
    ::testing::Values(
        ClickCase{"ValveOpenMoved", ps_click, &ControlState::ps, 7, {3, 5}, "00001000"},
        ClickCase{"ValveOpenCleared", ps_click, &ControlState::ps, 7, {5, 5}, "00000000"},
        ClickCase{"ValveClose", pf_click, &ControlState::pf, 15, {8}, "00000001"},
        ClickCase{"SystemStop", ss_click, &ControlState::ss, 23, {1}, "10000000"},
        ClickCase{"LiftUp", lu_click, &ControlState::lu, 31, {2}, "01000000"},
        ClickCase{"LiftDown", ld_click, &ControlState::ld, 39, {6, 7}, "00000010"},
        ClickCase{"Coil", zm_click, &ControlState::zm, 47, {4}, "00010000"},
        ClickCase{"RunSignal", puls_click, &ControlState::puls, 55, {2}, "01000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PinRoles, AMovedRoleLeavesItsOldPinAsItWas) {
  Rig rig;
  load_settings(rig.c());
  ps_click(rig.c(), 3);
  rig.s().pin(2) = "1";
  ps_click(rig.c(), 5);
  EXPECT_EQ(rig.s().pin(2), "1");
}

TEST(PinRoles, ARunSignalClickLowersTheClickedPin) {
  for (int clicks : {1, 2}) {  // checking, then unchecking
    SCOPED_TRACE(clicks);
    Rig rig;
    load_settings(rig.c());
    if (clicks == 2) puls_click(rig.c(), 2);
    rig.s().pin(1) = "1";
    rig.s().pin(2) = "1";
    puls_click(rig.c(), 2);
    EXPECT_EQ(rig.s().pin(1), "0");
    EXPECT_EQ(rig.s().pin(2), "1");
  }
}

TEST(PinRoles, AClickWhileRunningClosesTheValveResetsTheCountersAndTheTickGoesOn) {
  Rig rig;
  // ps(1), pf(2), ss(4), wait_def 7, voda_vkl_def 800
  testing::start_running(rig, {{7, "True"}, {16, "True"}, {26, "True"}, {106, "7"}, {97, "800"}});
  Start_click(rig.c());
  auto& s = rig.s();
  s.wait = "3";
  s.time_error = "2";
  s.voda_vkl = "50";

  zm_click(rig.c(), 5);
  EXPECT_EQ(pin_text(s).substr(0, 4), "0101");  // valve closed, system-stop pin up
  EXPECT_EQ(rig.port_byte() & 0x0F, 0x0A);
  EXPECT_TRUE(s.Auto);
  EXPECT_EQ(s.wait, "7");
  EXPECT_EQ(s.time_error, "0");
  EXPECT_EQ(s.voda_vkl, "800");
  EXPECT_EQ(file_line(rig.c().settings_path, 51), "True");
  ASSERT_TRUE(s.Timer1.enabled());

  s.time_log2.clear();
  rig.clock.advance(s.Timer1.interval());
  EXPECT_EQ(s.time_log2, "12:00:01");
}

}  // namespace
}  // namespace fluvert
