#include "control/sensor_roles.h"

#include <gtest/gtest.h>

#include "port/valve_commands.h"
#include "settings/load.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::file_line;
using testing::Rig;

std::string marks(const Marks<5>& m) {
  std::string t;
  for (bool b : m) t += b ? '1' : '0';
  return t;
}

TEST(SensorRoles, ACondenserSensorIsTheOnlyOneAndIsStored) {
  Rig rig;
  testing::start_running(rig);
  da_click(rig.c(), 3);
  EXPECT_EQ(marks(rig.s().da), "00100");
  const char* expected[] = {"False", "False", "True", "False", "False"};
  for (int line = 75; line <= 79; ++line)
    EXPECT_EQ(file_line(rig.c().settings_path, line), expected[line - 75]) << line;
  rig.clock.advance(rig.s().Timer1.interval());
  EXPECT_EQ(rig.s().T(1).text, "25.00");  // log column 3
}

TEST(SensorRoles, ClickingTheCheckedPackingSensorKeepsIt) {
  Rig rig;
  load_settings(rig.c());
  na_click(rig.c(), 2);
  EXPECT_EQ(marks(rig.s().na), "01000");
  EXPECT_EQ(file_line(rig.c().settings_path, 81), "True");
}

struct OptionalCase {
  const char* name;
  void (*click)(Core&, int);
  Marks<5> ControlState::*group;
  int row;
  std::vector<int> clicks;
  const char* expected;
  bool row_enabled;
};

class OptionalRole : public ::testing::TestWithParam<OptionalCase> {};

TEST_P(OptionalRole, ClicksKeepAtMostOneAndTheReloadFollowsThem) {
  Rig rig;
  load_settings(rig.c());
  const auto& p = GetParam();
  for (int n : p.clicks) p.click(rig.c(), n);
  EXPECT_EQ(marks(rig.s().*p.group), p.expected);
  EXPECT_EQ(row_enabled(rig.s(), p.row), p.row_enabled);
  // The reload read back what the apply stored.
  EXPECT_EQ(rig.s().load_report,
            "Файл настроек загружен.\r\nИспользуются автосохраненные настройки.");
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, OptionalRole,
    ::testing::Values(
        OptionalCase{"TankAssigned", kub_click, &ControlState::kub, 3, {2}, "01000", true},
        OptionalCase{"TankCleared", kub_click, &ControlState::kub, 3, {2, 2}, "00000", false},
        OptionalCase{"TankMoved", kub_click, &ControlState::kub, 3, {2, 5}, "00001", true},
        OptionalCase{"CoolerAssigned", kul_click, &ControlState::kul, 4, {4}, "00010", true},
        OptionalCase{"CoolerCleared", kul_click, &ControlState::kul, 4, {4, 4}, "00000", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SensorRoles, ATankClickWhileRunningClosesTheValveAndKeepsTheTick) {
  Rig rig;
  testing::start_running(rig, {{7, "True"}, {16, "True"}});  // ps(1), pf(2)
  Start_click(rig.c());
  ASSERT_EQ(rig.s().pin(0), "1");
  kub_click(rig.c(), 3);
  EXPECT_TRUE(rig.s().Auto);
  EXPECT_EQ(rig.s().pin(0), "0");
  EXPECT_EQ(rig.s().pin(1), "1");
  EXPECT_TRUE(rig.s().Timer1.enabled());
}

}  // namespace
}  // namespace fluvert
