#include "supervision/watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/tick.h"
#include "state/countdowns.h"
#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

struct RecordingSink : EventSink {
  void event(const std::string& kind, const std::string& text) override {
    events.push_back(kind + ": " + text);
  }
  std::vector<std::string> events;
};

// Drives the watchdog's two halves the way the tick does, one character of a
// script per tick: 'F' a fresh line, 'S' the same time stamp again, 'Z' a new
// time stamp but row 1 reading 0, 'Y' the same time stamp with row 1 at 0.
class WatchdogRig {
 public:
  WatchdogRig() {
    rig.s().time_error = "0";
    rig.s().logger_restarted = "0";
    rig.s().time_log1 = stamp();
    rig.c().events = &sink;
  }

  // Runs the script; returns the 1-based tick that stopped the system, or 0.
  int run(const std::string& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
      const char tick = script[i];
      if (tick != 'S' && tick != 'Y') ++stamp_;
      rig.s().time_log2 = stamp();
      rig.s().T(1).text = tick == 'Z' || tick == 'Y' ? "0" : "78.50";
      staleness_bookkeeping(rig.c());
      if (watchdog_decision(rig.c()) == SupervisionResult::Stopped) return static_cast<int>(i) + 1;
    }
    return 0;
  }

  testing::Rig rig;
  RecordingSink sink;

 private:
  std::string stamp() const { return "12:00:" + std::to_string(10 + stamp_); }
  int stamp_ = 0;
};

struct WatchdogCase {
  const char* name;
  const char* script;
  int Ch_log;
  const char* time_error_def;
  int starts;
  int stopped_at;
  const char* time_error;
  const char* logger_restarted;
  // The stop's own reason when rows reading 0 kept the count going while the
  // log moved on; nullptr: the logger's reason.
  const char* zero_reason = nullptr;
};

class WatchdogTable : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(WatchdogTable, CountsRestartsAndStops) {
  const WatchdogCase& w = GetParam();
  WatchdogRig wd;
  wd.rig.s().Ch_log.set(w.Ch_log);
  wd.rig.s().time_error_def = w.time_error_def;

  EXPECT_EQ(wd.run(w.script), w.stopped_at);
  EXPECT_EQ(static_cast<int>(wd.rig.starter.started.size()), w.starts);
  EXPECT_EQ(wd.rig.s().time_error, w.time_error);
  EXPECT_EQ(wd.rig.s().logger_restarted, w.logger_restarted);
  for (const auto& path : wd.rig.starter.started) EXPECT_EQ(path, wd.rig.s().Path);
  if (w.stopped_at) {
    const std::string reason = w.zero_reason ? w.zero_reason : kLoggerStaleReason;
    EXPECT_EQ(wd.rig.s().stop_reason, reason);
    EXPECT_FALSE(wd.rig.s().Timer1.enabled());
    EXPECT_EQ(wd.rig.s().News, "СИСТЕМА ОСТАНОВЛЕНА\r\n" + reason);
  }
}

// With the allowance of 5 the sixth stale tick restarts and six more stop.
const WatchdogCase kWatchdogCases[] = {
    {"FreshTicksKeepCountAtZero", "FFFF", 1, "5", 0, 0, "0", "0"},
    {"FiveStaleTicksAreTolerated", "SSSSS", 1, "5", 0, 0, "5", "0"},
    {"SixthStaleTickRestarts", "SSSSSS", 1, "5", 1, 0, "0", "1"},
    {"StaleAfterRestartCounts", "SSSSSSSSSSS", 1, "5", 1, 0, "5", "1"},
    {"TwelfthStaleTickStops", "SSSSSSSSSSSS", 1, "5", 1, 12, "6", "0"},
    {"FreshTickAfterRestartRearms", "SSSSSSFSSSSSS", 1, "5", 2, 0, "0", "1"},
    {"FreshTickClearsRestartMark", "SSSSSSF", 1, "5", 1, 0, "0", "0"},
    {"SlowLoggerNeverPassesAllowance", "FSSSSFSSSSFSSSSFSSSS", 1, "5", 0, 0, "4", "0"},
    {"RowReadingZeroIsStale", "ZZZZZZZZZZZZ", 1, "5", 1, 12, "6", "0",
     "Датчик 1 (Дефлегм) показывает 0"},
    {"FrozenStampWithRowAtZeroBlamesTheLogger", "YYYYYYYYYYYY", 1, "5", 1, 12, "6", "0"},
    {"StampFrozeOnTheLastTickBlamesTheLogger", "ZZZZZZZZZZZY", 1, "5", 1, 12, "6", "0"},
    {"StampMovedOnTheLastTickNamesTheRow", "SSSSSSSSSSSZ", 1, "5", 1, 12, "6", "0",
     "Датчик 1 (Дефлегм) показывает 0"},
    {"ChLogUncheckedOnlyCounts", "SSSSSSSSSSSSSSSSSSSS", 0, "5", 0, 0, "20", "0"},
    {"ChLogGreyedOnlyCounts", "SSSSSSSSSSSSSSSSSSSS", 2, "5", 0, 0, "20", "0"},
    {"ZeroAllowanceFirstStaleRestarts", "S", 1, "0", 1, 0, "0", "1"},
    {"ZeroAllowanceSecondStaleStops", "SS", 1, "0", 1, 2, "1", "0"},
    {"AllowanceReadAsLeadingNumber", "SSS", 1, "2 цикла", 1, 0, "0", "1"},
};

INSTANTIATE_TEST_SUITE_P(Watchdog, WatchdogTable, ::testing::ValuesIn(kWatchdogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Watchdog, FirstTickAfterStartIsFresh) {
  testing::Rig rig;
  rig.s().time_error = "0";
  rig.s().time_log2 = "12:00:01";
  staleness_bookkeeping(rig.c());
  EXPECT_EQ(rig.s().time_error, "0");
  EXPECT_EQ(rig.s().time_log1, "12:00:01");
}

TEST(Watchdog, RestartIsJournaledWithThePath) {
  WatchdogRig wd;
  wd.rig.s().Path = "D:\\TK\\TempKeeper.exe";
  wd.run("SSSSSS");
  ASSERT_EQ(wd.sink.events.size(), 1u);
  EXPECT_EQ(wd.sink.events[0], "logger restart: D:\\TK\\TempKeeper.exe");
}

// A count that is no number is shown and counted again from 0: the watchdog
// still finds a stalled logger, one count late, and the safety checks after
// it are still made.
TEST(Watchdog, CountThatIsNotANumberIsShownAndCountedAgain) {
  testing::Rig rig;
  auto& s = rig.s();
  s.time_error = "abc";
  s.time_log1 = s.time_log2 = "12:00:01";
  staleness_bookkeeping(rig.c());
  EXPECT_EQ(s.time_error, "abc");
  EXPECT_EQ(watchdog_decision(rig.c()), SupervisionResult::Done);
  EXPECT_EQ(s.time_error, "0");
  // The operator is told which text to correct.
  EXPECT_TRUE(s.News.ends_with(std::string(kTimeErrorLabel) + ": \"abc\" не является числом"))
      << s.News;

  s.time_error = "abc";
  s.T(1).text = "99.50";
  s.Timer1.set_enabled(true);
  EXPECT_EQ(supervision(rig.c()), SupervisionResult::Stopped);
  EXPECT_EQ(s.stop_reason, "Аварийный перегрев\r\nДефлегм");
  EXPECT_TRUE(s.News.ends_with("\"abc\" не является числом")) << s.News;
}

TEST(Watchdog, CountUsesTheOperatorsDecimalSeparator) {
  testing::Rig rig(',');
  rig.s().time_error = "5,5";
  rig.s().time_log1 = rig.s().time_log2 = "12:00:01";
  staleness_bookkeeping(rig.c());
  EXPECT_EQ(rig.s().time_error, "6,5");
}

// Through the real tick: the start's error replaces News, the supervision runs
// again without a second start, and the restart counts as made.
TEST(Watchdog, FailingPathIsShownAndTheRestartStillCounts) {
  testing::Rig rig;
  auto& s = rig.s();
  const std::string log = rig.dir.file("keeper.log");
  testing::write_file(log, "12:00:01    78.50     66.25     25.00     30.10     21.00\r\n");
  s.LogPath(1) = log;
  s.time_log1 = "12:00:01";
  s.time_error = "5";
  s.logger_restarted = "0";
  s.Timer1.set_enabled(true);
  rig.starter.fail = true;

  Timer1_tick(rig.c());

  EXPECT_EQ(rig.starter.started.size(), 1u);
  EXPECT_NE(s.News.find("Файл не найден: " + s.Path), std::string::npos) << s.News;
  EXPECT_EQ(s.time_error, "0");
  EXPECT_EQ(s.logger_restarted, "1");
  EXPECT_TRUE(s.Timer1.enabled());
}

}  // namespace
}  // namespace fluvert
