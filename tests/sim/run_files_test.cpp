// The simulator's files: the state it keeps, the log it writes, the settings
// and port trace it follows, and the faults it is given.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/faults.h"
#include "sim/pin_roles.h"
#include "sim/port_trace.h"
#include "sim/state_file.h"
#include "sim/tempkeeper_log.h"
#include "tests/support/fakes.h"

namespace fluvert::sim {
namespace {

RunState run_after(int minutes, ColumnModel& m) {
  Inputs in;
  in.coil_cooling = true;
  for (int i = 0; i < minutes * 30; ++i) {
    in.valve_open = true;
    in.valve_close = false;
    m.advance_to(m.now_ms() + 777, in);
    in.valve_open = false;
    in.valve_close = true;
    m.advance_to(m.now_ms() + 1223, in);
    m.sample();
  }
  m.advance_to(m.now_ms() + 55, in);  // stop inside a step
  RunState st;
  st.config = m.config();
  st.model = m.state();
  st.clock_start_s = 12 * 3600 + 34;
  st.next_sample_ms = m.now_ms() + 945;
  st.freeze_done_ms = 60000;
  st.saved_unix_ms = 1700000000123;
  return st;
}

TEST(StateFile, ARunReadBackGoesOnExactlyAsIfItHadNeverStopped) {
  testing::TempDir dir;
  ColumnConfig cfg;
  cfg.plumbing = Plumbing::Steam;
  cfg.seed = 42;
  cfg.power_w = 2500;
  ColumnModel m(cfg);
  ColumnModel earlier(cfg);
  const RunState saved = run_after(30, m);
  std::string error;
  // The simulator saves over its own file every few seconds.
  ASSERT_TRUE(save_state_file(dir.file("column.state"), run_after(1, earlier), error)) << error;
  ASSERT_TRUE(save_state_file(dir.file("column.state"), saved, error)) << error;
  RunState loaded;
  ASSERT_TRUE(load_state_file(dir.file("column.state"), loaded, error)) << error;
  EXPECT_EQ(loaded, saved);

  ColumnModel resumed(loaded.config);
  resumed.restore(loaded.model);
  Inputs in;
  in.valve_open = true;
  for (int i = 0; i < 100; ++i) {
    m.advance_to(m.now_ms() + 1000, in);
    resumed.advance_to(resumed.now_ms() + 1000, in);
    ASSERT_EQ(m.sample(), resumed.sample()) << "second " << i;
  }
}

TEST(StateFile, ABrokenFileIsRefusedAndLeavesTheStateAlone) {
  ColumnModel m{ColumnConfig{}};
  const std::string text = encode_state(run_after(1, m));
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"other program", "hello\n"},
      {"cut short", text.substr(0, text.size() / 2)},
      {"number spoilt",
       [&] {
         std::string t = text;
         t.replace(t.find("pot_c ") + 6, 1, "zz");
         return t;
       }()},
  };
  for (const auto& c : cases) {
    RunState st;
    st.clock_start_s = 99;
    std::string error;
    EXPECT_FALSE(decode_state(c.text, st, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(st.clock_start_s, 99) << c.name;
  }
}

TEST(TempKeeperLog, LinesHoldTheStampAndFiveColumnsAtTheirPositions) {
  const std::string line = log_line(12 * 3600 + 1, {78.5, 66.25, 25, 30.1, 21});
  EXPECT_EQ(line, "12:00:01     78.50     66.25     25.00     30.10     21.00\r\n");
  // Positions counted from 1: stamp 1-8, columns at 10, 20, 30, 40, 50.
  EXPECT_EQ(line.substr(0, 8), "12:00:01");
  EXPECT_EQ(line.substr(9, 9), "    78.50");
  EXPECT_EQ(line.substr(49, 9), "    21.00");
  // A dead sensor reads 0; readings that do not fit are held to nine characters.
  EXPECT_EQ(log_line(0, {1, 2, 3, 4, 5}, 0b00010).substr(19, 9), "     0.00");
  EXPECT_EQ(log_line(0, {123456, -5000, 1, 1, 1}).substr(9, 19), "  9999.99   -999.99");
  EXPECT_EQ(time_stamp(24 * 3600 + 61), "00:01:01");
  EXPECT_EQ(time_stamp(23 * 3600 + 59 * 60 + 59), "23:59:59");
}

TEST(TempKeeperLog, LinesAreAppendedToWhatIsThere) {
  testing::TempDir dir;
  testing::write_file(dir.file("keeper.log"), "earlier\r\n");
  std::string error;
  {
    LogAppender log(dir.file("keeper.log"));
    ASSERT_TRUE(log.append("a\r\n", error)) << error;
    ASSERT_TRUE(log.append("b\r\n", error)) << error;
    EXPECT_EQ(testing::read_file(dir.file("keeper.log")), "earlier\r\na\r\nb\r\n");
  }
  LogAppender nowhere(dir.file("no/such/folder/keeper.log"));
  EXPECT_FALSE(nowhere.append("a\r\n", error));
  EXPECT_NE(error.find("no/such/folder"), std::string::npos);
}

// A settings file of 110 lines with the given lines set (1-based).
std::string settings_with(std::initializer_list<std::pair<int, const char*>> set) {
  std::vector<std::string> lines(110, "False");
  for (auto [line, text] : set) lines[line - 1] = text;
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

TEST(PinRoles, TheSevenMenusComeFromLines7To62) {
  // ps(1), pf(2), ss(3), lu(4), ld(5), zm(6), puls(7), and a second zm pin as a number.
  const std::string text = settings_with({{7, "True"},
                                          {16, "True"},
                                          {25, "True"},
                                          {34, "True"},
                                          {43, "True"},
                                          {52, "True"},
                                          {54, " -1 "},
                                          {61, "True"},
                                          {63, "True"}});
  PinRoles roles;
  ASSERT_TRUE(read_pin_roles(text, roles));
  EXPECT_EQ(roles.valve_open, 0b1);
  EXPECT_EQ(roles.valve_close, 0b10);
  EXPECT_EQ(roles.system_stop, 0b100);
  EXPECT_EQ(roles.lift_up, 0b1000);
  EXPECT_EQ(roles.lift_down, 0b10000);
  EXPECT_EQ(roles.coil, 0b10100000);
  EXPECT_EQ(roles.run_signal, 0b1000000);

  PinRoles kept = roles;
  EXPECT_FALSE(read_pin_roles("0\r\nshort\r\n", kept));
  EXPECT_EQ(kept, roles);

  const Inputs stopped = inputs_for(0b00000110, roles, true);
  EXPECT_FALSE(stopped.heater);
  EXPECT_TRUE(stopped.valve_close);
  EXPECT_FALSE(stopped.valve_open);
  const Inputs running = inputs_for(0b10000001, roles, false);
  EXPECT_TRUE(running.heater);
  EXPECT_TRUE(running.valve_open);
  EXPECT_TRUE(running.coil_cooling);
  EXPECT_FALSE(running.water_supply);
}

TEST(PortTrace, FollowsAppendedLinesAndAFileStartedAfresh) {
  testing::TempDir dir;
  const std::string path = dir.file("port.trace");
  TraceFollower trace(path);
  EXPECT_TRUE(trace.poll().empty());  // not there yet
  EXPECT_FALSE(trace.seen());

  testing::write_file(path, "0 0\n15 6\n2001 13");
  EXPECT_EQ(trace.poll(), (std::vector<TraceRow>{{0, 0}, {15, 6}}));
  EXPECT_EQ(trace.byte(), 6);  // the line still being written waits
  {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << "0\r\nrubbish\n3000 256\n3005 255\n";
  }
  EXPECT_EQ(trace.poll(), (std::vector<TraceRow>{{2001, 130}, {3005, 255}}));
  EXPECT_EQ(trace.byte(), 255);
  EXPECT_EQ(trace.last_ms(), 3005);

  testing::write_file(path, "5 4\n");  // a new controller run
  EXPECT_EQ(trace.poll(), (std::vector<TraceRow>{{5, 4}}));
  EXPECT_EQ(trace.byte(), 4);
}

TEST(Faults, FaultTextsAreReadOrRefusedWithAReason) {
  const struct {
    const char* text;
    bool ok;
    Fault fault;
  } cases[] = {
      {"freeze@600", true, {Fault::Kind::Freeze, 0, 600000}},
      {"water@90m", true, {Fault::Kind::Water, 0, 5400000}},
      {"sensor=3@1.5h", true, {Fault::Kind::Sensor, 3, 5400000}},
      {"sensor=2@20s", true, {Fault::Kind::Sensor, 2, 20000}},
      {"water", false, {}},
      {"sensor=6@10", false, {}},
      {"sensor@10", false, {}},
      {"fire@10", false, {}},
      {"water@-5", false, {}},
      {"water@10x", false, {}},
  };
  for (const auto& c : cases) {
    Fault f;
    std::string error;
    EXPECT_EQ(parse_fault(c.text, f, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(f, c.fault) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(Faults, EachActsFromItsMomentAndAFreezeIsServedOnce) {
  FaultPlan plan;
  plan.faults = {{Fault::Kind::Sensor, 2, 1000},
                 {Fault::Kind::Sensor, 5, 3000},
                 {Fault::Kind::Water, 0, 2000},
                 {Fault::Kind::Freeze, 0, 4000},
                 {Fault::Kind::Freeze, 0, 9000}};
  EXPECT_EQ(plan.dead_sensors(999), 0u);
  EXPECT_EQ(plan.dead_sensors(1000), 0b00010u);
  EXPECT_EQ(plan.dead_sensors(5000), 0b10010u);
  EXPECT_FALSE(plan.water_lost(1999));
  EXPECT_TRUE(plan.water_lost(2000));
  EXPECT_EQ(plan.freeze_due(3999, -1), -1);
  EXPECT_EQ(plan.freeze_due(10000, -1), 4000);
  EXPECT_EQ(plan.freeze_due(10000, 4000), 9000);  // the first was served before a restart
  EXPECT_EQ(plan.freeze_due(10000, 9000), -1);
}

}  // namespace
}  // namespace fluvert::sim
