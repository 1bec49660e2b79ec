// Thousands of control ticks in each take-off mode against a scripted
// TempKeeper log that crosses the thresholds up and down, with operator
// actions in between, ending in an emergency stop. After every timer event
// the outputs must be consistent and, once stopped, stay stopped.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "control/manual.h"
#include "control/mode.h"
#include "control/start_button.h"
#include "port/start_stop.h"
#include "port/valve_commands.h"
#include "settings/settings_file.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using Click = void (*)(Core&);

constexpr int kValveOpenPin = 0;   // ps(1), connector pin 2
constexpr int kValveClosePin = 1;  // pf(2), connector pin 3
constexpr const char* kStopped = "СИСТЕМА ОСТАНОВЛЕНА";

// The condenser temperature in tenths of a degree for each tick: a plateau
// at its threshold (880), rises to beyond the PWM tolerance, a stay within
// it, a fall well below, and back; then a final rise past the emergency
// limit (990).
std::vector<int> condenser_series(int cycles) {
  std::vector<int> t;
  auto hold = [&](int value, int ticks) { t.insert(t.end(), ticks, value); };
  auto ramp = [&](int to, int ticks) {
    const int from = t.back();
    for (int i = 1; i <= ticks; ++i) t.push_back(from + (to - from) * i / ticks);
  };
  t.push_back(880);
  for (int i = 0; i < cycles; ++i) {
    hold(880, 30);
    ramp(895, 90);
    hold(895, 40);
    ramp(884, 40);
    hold(884, 30);
    ramp(860, 60);
    hold(860, 120);
    ramp(880, 40);
  }
  ramp(995, 30);
  hold(995, 10);
  return t;
}

std::string tenths(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d", value / 10, value % 10);
  return buf;
}

// One TempKeeper line: time stamp in positions 1-8, five 9-character columns
// at positions 10, 20, 30, 40 and 50, CR LF.
std::string log_line(long long seconds, const std::string (&columns)[5]) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld %9s %9s %9s %9s %9s\r\n",
                seconds / 3600 % 24, seconds / 60 % 60, seconds % 60, columns[0].c_str(),
                columns[1].c_str(), columns[2].c_str(), columns[3].c_str(), columns[4].c_str());
  return buf;
}

struct RunRecord {
  int ticks = 0;
  int ticks_after_stop = 0;
  long long stopped_at = -1;
  std::string reason;
  std::vector<std::string> rates;  // otb at every tick, PWM
  bool minute_rounds = false;      // steam: a delay longer than a minute
  bool maximum_cooling = false;    // steam: the delay could not shrink further
};

class ClosedLoop : public ::testing::Test {
 protected:
  ClosedLoop() : c(rig.c()), s(rig.s()), series(condenser_series(7)) {
    log_path = rig.dir.file("keeper.log");
    testing::write_file(log_path, "");
    s.LogPath(1) = log_path;
    s.ps(1) = true;
    s.pf(2) = true;
    s.ss(3) = true;
    s.puls(4) = true;
    s.dopusk.set(5);
    // Long enough for maximum cooling to be reached and left again.
    s.peregrev_def = "250";
    apply_settings(c);
  }

  // TempKeeper writes a fresh line just before every control tick.
  void log_before_every_tick(RunRecord& run) {
    auto tick = s.Timer1.on_tick;
    s.Timer1.on_tick = [this, &run, tick] {
      if (run.stopped_at >= 0) ++run.ticks_after_stop;
      const int k = std::min<int>(run.ticks, static_cast<int>(series.size()) - 1);
      // The packing rises above its own threshold in one cycle of seven.
      const int packing = (k / 450) % 7 == 3 && k % 450 > 300 ? 780 : 760;
      const std::string columns[5] = {tenths(series[k]), tenths(packing), "25.0", "20.0", "21.0"};
      std::ofstream(log_path, std::ios::binary | std::ios::app)
          << log_line(rig.clock.now() / 1000, columns);
      ++run.ticks;
      operator_actions(run.ticks);
      tick();
      if (s.SHIM) run.rates.push_back(s.otb);
      run.minute_rounds |= s.cooling_delay_count != "0";
      run.maximum_cooling |= s.News.starts_with("Максимум охлаждения!");
    };
  }

  void operator_actions(int tick) {
    const std::pair<int, Click> commands[] = {
        {1000, stp_click}, {1010, Auto_click}, {1500, Start_click}, {1510, Auto_click}};
    for (const auto& [at, click] : commands)
      if (tick == at) click(c);
    if (tick % 173 == 0) otbor_up_button_click(c);
    if (tick % 211 == 0) otbor_down_button_click(c);
    if (s.SHIM && (tick == 2000 || tick == 2100)) {
      s.manual_otb.set(60);
      s.manual_otb_Ch.set(tick == 2000 ? 1 : 0);
      manual_otb_Ch_click(c);
    }
  }

  void check_invariants(RunRecord& run) {
    const double rate = c.num(s.otb);
    ASSERT_GE(rate, 0);
    ASSERT_LE(rate, 100000);
    for (const auto& p : s.pin) {
      ASSERT_TRUE(p == "0" || p == "1") << p;
    }
    // The open pin is high exactly while the valve is open; the close pin is
    // never high with the valve open (a start lowers both).
    ASSERT_EQ(s.pin(kValveOpenPin) == "1", s.Klapan_status == "1");
    ASSERT_TRUE(s.pin(kValveClosePin) == "0" || s.Klapan_status == "0");

    const bool stopped = !s.Timer1.enabled();
    if (stopped && run.stopped_at < 0) {
      run.stopped_at = rig.clock.now();
      run.reason = s.stop_reason;
    }
    if (run.stopped_at >= 0) {
      ASSERT_TRUE(stopped);
      ASSERT_EQ(s.News.rfind(kStopped, 0), 0u) << s.News;
      for (const Timer* t : {&s.Timer3, &s.Timer8, &s.Timer9}) {
        ASSERT_FALSE(t->enabled()) << t->name;
      }
      // A cooling pulse running at the stop ends on its own, and only closes.
      ASSERT_TRUE(rig.clock.now() <= run.stopped_at + 1000 || !s.Timer4.enabled());
      ASSERT_EQ(s.pin(kValveOpenPin), "0");
      return;
    }
    // In PWM take-off the closed phase has the valve closed, the open phase
    // open; in steam take-off a pulse has it open.
    ASSERT_FALSE(s.SHIM && s.Timer8.enabled() && s.Klapan_status != "0");
    ASSERT_FALSE(s.SHIM && s.Timer9.enabled() && s.Klapan_status != "1");
    ASSERT_FALSE(s.par && s.Timer4.enabled() && s.Klapan_status != "1");
  }

  RunRecord run_mode(Click mode) {
    RunRecord run;
    log_before_every_tick(run);
    Start_sys_button_click(c);
    mode(c);
    const long long end = rig.clock.now() + 4000LL * 2000;
    while (rig.clock.fire_next(end)) {
      check_invariants(run);
      if (HasFatalFailure()) break;
      // A minute after the stop is long enough for every pending timer.
      if (run.stopped_at >= 0 && rig.clock.now() > run.stopped_at + 60000) break;
    }
    return run;
  }

  testing::Rig rig;
  Core& c;
  ControlState& s;
  std::vector<int> series;
  std::string log_path;
};

constexpr const char* kEmergencyCondenser = "Аварийный перегрев\r\nДефлегм";

TEST_F(ClosedLoop, LiquidTakeoff) {
  const RunRecord run = run_mode(liquid_click);
  EXPECT_GE(run.ticks, 3000);
  EXPECT_EQ(run.reason, kEmergencyCondenser);
  EXPECT_EQ(run.ticks_after_stop, 0);
  EXPECT_EQ(s.otb, "0");
}

TEST_F(ClosedLoop, SteamTakeoff) {
  s.step_up = "8000";  // long delays, counted in whole minutes
  apply_settings(c);
  const RunRecord run = run_mode(par_click);
  EXPECT_GE(run.ticks, 3000);
  EXPECT_TRUE(run.minute_rounds);
  EXPECT_TRUE(run.maximum_cooling);
  EXPECT_EQ(run.reason, kEmergencyCondenser);
  EXPECT_EQ(run.ticks_after_stop, 0);
}

TEST_F(ClosedLoop, PwmTakeoff) {
  // Every tick may change the rate, so that it reaches both of its ends.
  s.wait_ch.set(0);
  apply_settings(c);
  const RunRecord run = run_mode(SHIM_click);
  EXPECT_GE(run.ticks, 3000);
  EXPECT_EQ(run.reason, kEmergencyCondenser);
  EXPECT_EQ(run.ticks_after_stop, 0);
  // The regulation moved the rate both ways and reached both ends.
  EXPECT_NE(std::find(run.rates.begin(), run.rates.end(), "0"), run.rates.end());
  EXPECT_NE(std::find(run.rates.begin(), run.rates.end(), "100000"), run.rates.end());
  EXPECT_NE(std::find(run.rates.begin(), run.rates.end(), "60000"), run.rates.end())
      << "the manual rate took over";
}

// With the delay too short to shorten, every tick above threshold holds the
// valve open and counts peregrev down; at 0 the supervision stops the column.
TEST_F(ClosedLoop, MaximumCoolingCountsDownToTheOverheatStop) {
  s.peregrev_def = "3";
  s.time3_def = "2000";
  s.wait_ch.set(0);
  apply_settings(c);
  series.assign(10, 900);
  RunRecord run;
  log_before_every_tick(run);
  Start_sys_button_click(c);
  par_click(c);
  std::vector<std::string> countdown;
  for (int i = 0; i < 3; ++i) {
    rig.clock.advance(2000);
    countdown.push_back(s.peregrev);
    EXPECT_EQ(s.Klapan_status, i < 2 ? "1" : "0");
  }
  EXPECT_EQ(countdown, (std::vector<std::string>{"2", "1", "0"}));
  EXPECT_EQ(s.News, std::string(kStopped) + "\r\nПерегрев");
  rig.clock.advance(60000);
  EXPECT_EQ(run.ticks, 3);
}

}  // namespace
}  // namespace fluvert
