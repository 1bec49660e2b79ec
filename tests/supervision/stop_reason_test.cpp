// Every stop names its cause, through the real tick: one row per cause, the
// stop text exactly as the operator reads it.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "control/start_button.h"
#include "control/tick.h"
#include "port/start_stop.h"
#include "settings/parameters_panel.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

constexpr long long kTickMs = 2000;
constexpr int kMaxTicks = 20;

using Columns = std::array<const char*, 5>;
constexpr Columns kNormal = {"78.50", "77.00", "60.00", "25.00", "21.00"};

// A column whose logger appends one line before every tick: the five columns
// of the row, its time stamp moving on or frozen.
struct StopRig : testing::Rig {
  StopRig() {
    s().LogPath(1) = log();
    s().kub(3) = true;
    s().kul(4) = true;
    s().ss(3) = true;
  }
  std::string log() const { return dir.file("keeper.log"); }
  void write(const Columns& columns, bool moving) {
    if (moving) ++stamp;
    std::string line = "12:00:" + std::to_string(10 + stamp);
    for (const char* col : columns)
      line += " " + std::string(9 - std::string(col).size(), ' ') + col;
    std::ofstream(log(), std::ios::binary | std::ios::app) << line << "\r\n";
  }
  // Ticks until the stop; 0 when none came in kMaxTicks.
  int run(const Columns& columns, bool moving) {
    for (int n = 1; n <= kMaxTicks; ++n) {
      write(columns, moving);
      clock.advance(kTickMs);
      if (!s().Timer1.enabled()) return n;
    }
    return 0;
  }
  int stamp = 0;
};

struct StopCase {
  const char* name;
  void (*setup)(StopRig&);  // before "Старт системы"
  Columns columns;
  bool moving;         // the log's time stamp moves on with every line
  const char* reason;  // the stop text behind "СИСТЕМА ОСТАНОВЛЕНА"; "" for no stop
  int tick;            // the tick that stops
};

void none(StopRig&) {}

const StopCase kStops[] = {
    {"Overheat", [](StopRig& r) { r.s().peregrev_def = "0"; }, kNormal, true, "Перегрев", 1},
    {"TankLimit",
     none,
     {"78.50", "77.00", "88.10", "25.00", "21.00"},
     true,
     "Достигнут предел температуры бака",
     1},
    {"CoolerOverheat",
     [](StopRig& r) { r.s().net_vodi_def = "2"; },
     {"78.50", "77.00", "60.00", "88.50", "21.00"},
     true,
     "Перегрев холодильника",
     3},
    {"Emergency",
     none,
     {"78.50", "99.10", "60.00", "25.00", "21.00"},
     true,
     "Аварийный перегрев\r\nНасадка",
     1},
    {"FrozenLog", none, kNormal, false, "В логе темп-кипера не меняется время показаний", 13},
    {"SensorAtZero",
     none,
     {"78.50", "0", "60.00", "25.00", "21.00"},
     true,
     "Датчик 2 (Насадка) показывает 0",
     12},
    {"SensorEmpty",
     none,
     {"78.50", "", "60.00", "25.00", "21.00"},
     true,
     "Датчик 2 (Насадка) не показывает ничего",
     12},
    {"TwoSensorsAtZero",
     none,
     {"78.50", "0.00", "0", "25.00", "21.00"},
     true,
     "Датчик 2 (Насадка) показывает 0.00\r\nДатчик 3 (Бак) показывает 0",
     12},
    // The overheat count is not the steam block's in liquid take-off: an empty
    // default must not stop the column on the second tick.
    {"EmptyOverheatDefaultInLiquid", [](StopRig& r) { r.s().peregrev_def = ""; }, kNormal, true, "",
     0},
    {"NonNumberOverheatDefaultInPwm",
     [](StopRig& r) {
       r.s().peregrev_def = "шестьдесят";
       r.s().liquid = false;
       r.s().SHIM = true;
     },
     kNormal, true, "", 0},
};

class StopReason : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopReason, NamesItsCause) {
  const StopCase& k = GetParam();
  StopRig r;
  k.setup(r);
  Start_sys_button_click(r.c());
  EXPECT_EQ(r.run(k.columns, k.moving), k.tick);
  if (!*k.reason) {
    EXPECT_TRUE(r.s().Timer1.enabled());
    return;
  }
  EXPECT_EQ(r.s().stop_reason, k.reason);
  EXPECT_TRUE(r.s().News.starts_with(std::string("СИСТЕМА ОСТАНОВЛЕНА\r\n") + k.reason))
      << r.s().News;
  EXPECT_EQ(r.s().pin(2), "1");
}

INSTANTIATE_TEST_SUITE_P(Stops, StopReason, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// The tank reading of the last run stands on screen; the log path is then set
// wrong and the column started: the stop names the limit, and on its second
// line why the reading it was judged on is old.
TEST(StopReason, AStopOnOldReadingsSaysWhyTheyAreOld) {
  StopRig r;
  Start_sys_button_click(r.c());
  EXPECT_EQ(r.run({"78.50", "77.00", "88.20", "25.00", "21.00"}, true), 1);
  r.s().LogPath(1) = r.dir.file("Logs/keeper.log");
  OK_click(r.c());  // "Применить" of the log-path panel
  Start_sys_button_click(r.c());
  r.clock.advance(kTickMs);
  ASSERT_FALSE(r.s().Timer1.enabled());
  const std::string reason =
      "Достигнут предел температуры бака\r\nНе удаётся открыть лог темп-кипера: " +
      r.s().LogPath(1);
  EXPECT_EQ(r.s().stop_reason, reason);
  EXPECT_EQ(r.s().News, "СИСТЕМА ОСТАНОВЛЕНА\r\n" + reason);
}

// The operator's own stop keeps its words, whatever the log does.
TEST(StopReason, TheStopButtonKeepsItsReason) {
  StopRig r;
  Start_sys_button_click(r.c());
  r.s().LogPath(1) = r.dir.file("Logs/keeper.log");
  r.clock.advance(kTickMs);
  Stop_sys_button_click(r.c());
  EXPECT_EQ(r.s().stop_reason, kStoppedByUser);
}

}  // namespace
}  // namespace fluvert
