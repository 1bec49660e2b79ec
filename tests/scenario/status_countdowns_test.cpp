// The countdowns of the status snapshot against the ticks that really stop:
// on every tick from the start of a countdown, the tick it names as the stop
// (and for the watchdog the restart) is the tick that brings it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/mode.h"
#include "control/start_button.h"
#include "port/start_stop.h"
#include "state/status.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

struct CountdownRun {
  const char* name;
  const char* id;
  void (*setup)(ControlState&);
  const char* condenser;  // the log's column 1
  const char* cooler;     // column 4
  bool frozen_log;        // the time stamp never moves
  int first_tick, stop_tick;
  const char* first_text;  // the countdown's text on the tick it first shows
};

class Countdowns : public ::testing::TestWithParam<CountdownRun> {};

TEST_P(Countdowns, NameTheTickThatStops) {
  const CountdownRun& k = GetParam();
  testing::Rig rig;
  auto& s = rig.s();
  s.LogPath(1) = rig.dir.file("keeper.log");
  s.Ch_log.set(0);
  k.setup(s);
  int tick = 0;
  auto write_log = [&] {
    const std::string stamp = "12:00:" + std::to_string(10 + (k.frozen_log ? 0 : tick));
    testing::write_file(s.LogPath(1), stamp + "    " + k.condenser + "     66.25     25.00     " +
                                          k.cooler + "     21.00\r\n");
  };
  write_log();
  Start_sys_button_click(rig.c());

  std::vector<int> predicted_stops, predicted_restarts;
  int restart_tick = 0;
  std::string first_text;
  while (s.Timer1.enabled() && tick < 50) {
    ++tick;
    write_log();
    const auto starts = rig.starter.started.size();
    rig.clock.advance(s.Timer1.interval());
    if (rig.starter.started.size() != starts) restart_tick = tick;
    for (const Countdown& d : make_status(rig.c()).countdowns) {
      if (d.id != std::string(k.id)) continue;
      if (first_text.empty()) first_text = d.text;
      predicted_stops.push_back(tick + d.remaining_ticks);
      EXPECT_DOUBLE_EQ(d.remaining_s, d.remaining_ticks * 2.0);
      if (d.restart_ticks >= 0) predicted_restarts.push_back(tick + d.restart_ticks);
    }
  }
  EXPECT_EQ(tick, k.stop_tick);
  // Shown on every tick from the first one until the stop.
  ASSERT_FALSE(predicted_stops.empty());
  EXPECT_EQ(predicted_stops, std::vector<int>(predicted_stops.size(), tick));
  EXPECT_EQ(static_cast<int>(predicted_stops.size()), tick - k.first_tick);
  EXPECT_EQ(first_text, k.first_text);
  if (restart_tick) {
    EXPECT_FALSE(predicted_restarts.empty());
    EXPECT_EQ(predicted_restarts, std::vector<int>(predicted_restarts.size(), restart_tick));
  }
}

const CountdownRun kRuns[] = {
    {"SteamOverheat", "peregrev",
     [](ControlState& s) {
       s.liquid = false;
       s.par = true;
       s.peregrev_def = "4";
       s.wait_ch.set(0);  // maximum cooling from the first tick
     },
     "90.00", "30.10", false, 1, 4, "Остановка «Перегрев» через 3 цикла (6 с)"},
    {"CoolerOverheat", "net_vodi",
     [](ControlState& s) {
       s.kul(4) = true;
       s.net_vodi_def = "4";
     },
     "70.00", "95.00", false, 1, 5, "Остановка «Перегрев холодильника» через 4 цикла (8 с)"},
    {"FrozenLogger", "time_error",
     [](ControlState& s) {
       s.Ch_log.set(1);
       s.time_error_def = "2";
     },
     "70.00", "30.10", true, 2, 7,
     "Перезапуск ТемпКипера через 2 цикла (4 с), остановка «В логе темп-кипера не меняется время "
     "показаний» через 5 циклов (10 с)"},
};

INSTANTIATE_TEST_SUITE_P(Status, Countdowns, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert
