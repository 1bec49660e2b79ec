// The simulator program's parts: its command line, and the live column driven
// with explicit clock readings (no real time passes in these tests).
#include "sim/live_column.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/column_options.h"
#include "tests/support/fakes.h"

namespace fluvert::sim {
namespace {

TEST(ColumnOptions, ReadsEveryOptionInBothForms) {
  const auto r = parse_column_options({"--log",
                                       "k.log",
                                       "--trace=p.trace",
                                       "--settings",
                                       "s.log",
                                       "--state=c.state",
                                       "--period",
                                       "2",
                                       "--time-factor=10",
                                       "--volume",
                                       "25",
                                       "--mix=55.5",
                                       "--power",
                                       "3000",
                                       "--takeoff",
                                       "steam",
                                       "--seed=7",
                                       "--fault",
                                       "water@90m",
                                       "--fault=sensor=2@10",
                                       "--fresh",
                                       "--quiet"});
  ASSERT_TRUE(r.ok) << r.error;
  const auto& o = r.options;
  EXPECT_EQ(o.log_path, "k.log");
  EXPECT_EQ(o.trace_path, "p.trace");
  EXPECT_EQ(o.settings_path, "s.log");
  EXPECT_EQ(o.state_path, "c.state");
  EXPECT_EQ(o.period_s, 2);
  EXPECT_EQ(o.time_factor, 10);
  EXPECT_EQ(o.config.volume_l, 25);
  EXPECT_EQ(o.config.abv_percent, 55.5);
  EXPECT_EQ(o.config.power_w, 3000);
  EXPECT_EQ(o.config.plumbing, Plumbing::Steam);
  EXPECT_EQ(o.config.seed, 7u);
  EXPECT_EQ(o.faults.size(), 2u);
  EXPECT_TRUE(o.fresh);
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.help);

  const auto defaults = parse_column_options({});
  ASSERT_TRUE(defaults.ok);
  EXPECT_EQ(defaults.options.log_path, "keeper.log");
  EXPECT_EQ(defaults.options.config.plumbing, Plumbing::Liquid);
}

TEST(ColumnOptions, RefusesWhatItCannotUseAndSaysWhy) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--volume"}, "needs a value"},
      {{"--volume", "lots"}, "--volume takes a number"},
      {{"--mix", "100"}, "--mix takes a number from 1 to 96"},
      {{"--power=0"}, "--power"},
      {{"--takeoff", "vapour"}, "liquid or steam"},
      {{"--seed", "1.5"}, "whole number"},
      {{"--fault", "smoke@1"}, "unknown fault"},
      {{"--log="}, "may not be empty"},
      {{"--fresh=yes"}, "takes no value"},
      {{"--colour"}, "unknown option"},
      {{"--period", "0.5"}, "at least 1 simulated second"},
  };
  for (const auto& c : cases) {
    const auto r = parse_column_options(c.args);
    EXPECT_FALSE(r.ok) << c.args[0];
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
  EXPECT_TRUE(parse_column_options({"--period", "0.5", "--time-factor", "2"}).ok);
}

std::vector<std::string> lines_of(const std::string& path) {
  std::istringstream in(testing::read_file(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A settings file with the heater's stop pin on pin 4 (ss(3)) and the valve
// on pins 2 and 3.
std::string demo_settings() {
  std::vector<std::string> lines(110, "False");
  lines[7 - 1] = lines[16 - 1] = lines[25 - 1] = "True";
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

class LiveColumnTest : public ::testing::Test {
 protected:
  LiveColumnTest() {
    o.log_path = dir.file("keeper.log");
    o.trace_path = dir.file("port.trace");
    o.settings_path = dir.file("mytunes.log");
    o.state_path = dir.file("column.state");
    testing::write_file(o.settings_path, demo_settings());
  }
  RunState new_run() const {
    RunState st;
    st.config = o.config;
    st.model = ColumnModel(o.config).state();
    st.clock_start_s = 10 * 3600;
    return st;
  }
  void trace(const std::string& rows) {
    std::ofstream(o.trace_path, std::ios::app | std::ios::binary) << rows;
  }
  testing::TempDir dir;
  ColumnOptions o;
};

TEST_F(LiveColumnTest, PinsActFromTheMomentTheControllerWroteThem) {
  o.time_factor = 10;
  LiveColumn column(o, new_run(), 1000.0, 0);
  column.poll(1001.0);
  EXPECT_EQ(column.model().heater_energy_j(), 0);  // no controller yet: heater off
  // The controller starts with the stop pin high, and 30 s later it starts
  // the system (all pins low). Both writes are seen a little late.
  trace("0 4\n");
  column.poll(1002.3);
  trace("30000 0\n");
  column.poll(1032.45);
  column.poll(1042.0);
  // The heater ran from the start write on: seen 0.15 s late, but counted
  // from when it was written (1032.3 on this clock), 9.6 s ago less the lag.
  const double on_s = (1042.0 - LiveColumn::kLagS - 1032.3) * o.time_factor;
  EXPECT_NEAR(column.model().heater_energy_j(), o.config.power_w * on_s, o.config.power_w * 0.11);
  // A log line every period of real time, stamped with simulated time.
  const auto lines = lines_of(o.log_path);
  ASSERT_GE(lines.size(), 40u);
  EXPECT_EQ(lines[0].substr(0, 8), "10:00:00");
  EXPECT_EQ(lines[1].substr(0, 8), "10:00:10");
  EXPECT_EQ(lines[0].size(), 59u);  // 58 characters and the CR
}

TEST_F(LiveColumnTest, AFrozenLoggerWritesNothingUntilItIsStartedAgain) {
  o.faults = {{Fault::Kind::Freeze, 0, 5000}};
  trace("0 0\n");
  LiveColumn first(o, new_run(), 0.0, 1'000'000);
  for (double t = 0; t <= 20; t += 0.5) first.poll(t);
  const auto frozen = lines_of(o.log_path);
  EXPECT_EQ(frozen.size(), 5u);  // 0..4 s, then nothing
  EXPECT_EQ(frozen.back().substr(0, 8), "10:00:04");

  // The watchdog starts the simulator again 4 s after the last save: the
  // column went on meanwhile, and the log moves again.
  const RunState saved = first.run_state(1'020'000);
  LiveColumn second(o, saved, 500.0, 1'024'000);
  EXPECT_NEAR(second.model().now_ms(), first.model().now_ms() + 4000, 1);
  for (double t = 500; t <= 505; t += 0.5) second.poll(t);
  const auto after = lines_of(o.log_path);
  ASSERT_GT(after.size(), frozen.size() + 3);
  EXPECT_EQ(after[frozen.size()].substr(0, 8), "10:00:24");
}

}  // namespace
}  // namespace fluvert::sim
