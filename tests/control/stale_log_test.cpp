// Every way the log can stop giving fresh lines, through the real tick: the
// count, TempKeeper's restart and the stop come on the same ticks as for a
// frozen time stamp, with the logger's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "control/start_button.h"
#include "control/tick.h"
#include "log/log_reader.h"
#include "state/status.h"
#include "supervision/watchdog.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

namespace fs = std::filesystem;

constexpr long long kTickMs = 2000;
constexpr int kGoodTicks = 3;
constexpr const char* kCannotOpen = "Не удаётся открыть лог темп-кипера: ";
constexpr const char* kNoLineEnd = "В логе темп-кипера нет целой строки в последнем 1 МБ: ";

std::string sample(int n) {
  return "12:00:0" + std::to_string(n) + "     78.50     66.25     25.00     30.10     21.00\r\n";
}

void append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// A running column whose logger writes a fresh line before each of its first
// ticks; then the failure comes and no fresh line follows.
struct StaleLogRig : testing::Rig {
  StaleLogRig() {
    s().LogPath(1) = log();
    s().ss(3) = true;  // the system-stop pin, pin 5: high switches the heater off
    Start_sys_button_click(c());
    for (int n = 1; n <= kGoodTicks; ++n) {
      append(log(), sample(n));
      clock.advance(kTickMs);
    }
  }
  std::string log() const { return dir.file("keeper.log"); }
};

struct Failure {
  const char* name;
  void (*fail)(StaleLogRig&);
  const char* read_error;  // what starts the stop's second line; nullptr: none
};

const Failure kFailures[] = {
    {"FrozenTimeStamp", [](StaleLogRig&) {}, nullptr},
    {"Missing", [](StaleLogRig& r) { fs::remove(r.log()); }, kCannotOpen},
    {"WrongPath", [](StaleLogRig& r) { r.s().LogPath(1) = r.dir.file("Logs/keeper.log"); },
     kCannotOpen},
    {"ADirectory",
     [](StaleLogRig& r) {
       fs::remove(r.log());
       fs::create_directory(r.log());
     },
     kCannotOpen},
#ifndef _WIN32
    // A pipe cannot be read without stalling the tick; unlike a file without
    // read access, it is unreadable whoever runs the test. Windows has no
    // pipe in the file system; the folder row stands for it there.
    {"UnreadablePipe",
     [](StaleLogRig& r) {
       fs::remove(r.log());
       ASSERT_EQ(::mkfifo(r.log().c_str(), 0600), 0);
     },
     kCannotOpen},
#endif
    {"NulTailOf4KB", [](StaleLogRig& r) { append(r.log(), std::string(4096, '\0')); }, nullptr},
    {"NulTailOf2MB", [](StaleLogRig& r) { append(r.log(), std::string(2 << 20, '\0')); },
     kNoLineEnd},
    {"ShrinksToEmpty", [](StaleLogRig& r) { fs::resize_file(r.log(), 0); }, nullptr},
};

class LogFailure : public ::testing::TestWithParam<Failure> {};

// With the allowance of 5 the sixth stale tick restarts TempKeeper and the
// twelfth stops the column, counted from the first tick without a fresh line.
TEST_P(LogFailure, RestartsAndStopsAsAFrozenTimeStampDoes) {
  const Failure& f = GetParam();
  StaleLogRig r;
  auto& s = r.s();
  const std::string shown = s.T(1).text;
  f.fail(r);

  int restart_tick = 0, stop_tick = 0;
  for (int n = 1; n <= 20 && !stop_tick; ++n) {
    r.clock.advance(kTickMs);
    if (!restart_tick && !r.starter.started.empty()) restart_tick = n;
    if (!s.Timer1.enabled()) stop_tick = n;
    if (n != 1) continue;
    // From the first failed read on, the rows keep their readings and show
    // that they are old, the snapshot says so and the strip shows the restart
    // coming after five more stale ticks.
    const Status st = make_status(r.c());
    EXPECT_EQ(st.readings_stale, f.read_error != nullptr);
    if (f.read_error) {
      EXPECT_EQ(s.T(1).text, shown);
      EXPECT_EQ(s.T(1).back, kOldReadingBack);
    }
    ASSERT_EQ(st.countdowns.size(), 1u);
    EXPECT_EQ(st.countdowns[0].id, "time_error");
    EXPECT_EQ(st.countdowns[0].restart_ticks, 5);
    EXPECT_EQ(st.countdowns[0].remaining_ticks, 11);
  }

  EXPECT_EQ(restart_tick, 6);
  EXPECT_EQ(stop_tick, 12);
  EXPECT_EQ(r.starter.started.size(), 1u);
  std::string reason = kLoggerStaleReason;
  if (f.read_error) reason += std::string("\r\n") + f.read_error;
  EXPECT_TRUE(s.stop_reason.starts_with(reason)) << s.stop_reason;
  EXPECT_TRUE(s.News.starts_with("СИСТЕМА ОСТАНОВЛЕНА\r\n" + reason)) << s.News;
  EXPECT_EQ(s.pin(2), "1");  // the heater is off
  std::cout << "[ measured ] " << f.name << ": restart at stale tick " << restart_tick
            << ", stop at stale tick " << stop_tick << "\n";
}

INSTANTIATE_TEST_SUITE_P(StaleLog, LogFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A log that works again before the stop counts as fresh: the count and the
// restart mark start over, and the old readings are coloured anew.
TEST(StaleLog, ALogReadableAgainIsFreshAndTheRowsComeBack) {
  StaleLogRig r;
  auto& s = r.s();
  const std::string log = r.log();
  s.LogPath(1) = r.dir.file("Logs/keeper.log");
  for (int n = 0; n < 7; ++n) r.clock.advance(kTickMs);
  EXPECT_EQ(s.logger_restarted, "1");
  EXPECT_EQ(s.time_error, "1");

  s.LogPath(1) = log;
  append(log, sample(9));
  r.clock.advance(kTickMs);
  EXPECT_EQ(s.time_error, "0");
  EXPECT_EQ(s.logger_restarted, "0");
  EXPECT_FALSE(make_status(r.c()).readings_stale);
  EXPECT_NE(s.T(1).back, kOldReadingBack);
  EXPECT_TRUE(s.Timer1.enabled());
}

}  // namespace
}  // namespace fluvert
