// The program around the periods: one writer per log, a clean end on the
// stop signals, and options refused with their reason.
#include "tests/logger/program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

namespace fluvert::logger {
namespace {

using fluvert::testing::TempDir;
using fluvert::testing::write_file;
using namespace testing;

// A bus with one sensor, so that the logger has a reading to write.
std::string one_sensor_bus(const TempDir& dir) {
  const auto device = dir.path() / "devices" / "28-000000000001";
  std::filesystem::create_directories(device);
  write_file((device / "temperature").string(), "21500\n");
  return (dir.path() / "devices").string();
}

std::vector<std::string> logger_args(const TempDir& dir, const std::string& bus) {
  return {FLUVERT_LOGGER, "--log",    dir.file("keeper.log"), "--w1", bus, "--period",
          "0.2",          "--column", "1=w1:28-000000000001"};
}

TEST(LoggerProgram, ASecondLoggerOnTheSameLogIsRefusedAndNamesTheFirst) {
  TempDir dir;
  const std::string bus = one_sensor_bus(dir);
  pid_t first = spawn(logger_args(dir, bus), dir.file("first.out"));
  LogFields f;
  ASSERT_TRUE(eventually([&] { return last_fields(dir.file("keeper.log"), f); }));
  EXPECT_EQ(f.column[0], "21.50");

  std::string out;
  EXPECT_EQ(run_to_end(logger_args(dir, bus), dir.file("second.out"), out), 3);
  EXPECT_NE(out.find("another fluvert-logger (PID " + std::to_string(first) + ") writes"),
            std::string::npos)
      << out;
  stop_child(first);
}

TEST(LoggerProgram, EndsCleanlyOnTermAndInt) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    pid_t logger = spawn(logger_args(dir, one_sensor_bus(dir)), dir.file("logger.out"));
    LogFields f;
    ASSERT_TRUE(eventually([&] { return last_fields(dir.file("keeper.log"), f); }));
    ::kill(logger, sig);
    EXPECT_EQ(wait_exit(logger), 0) << sig;
    const std::string log = read_file(dir.file("keeper.log"));
    // Only whole lines, each ended by CR LF.
    EXPECT_EQ(log.size() % 60, 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_NE(read_file(dir.file("fluvert-logger.journal")).find("stopped"), std::string::npos);
  }
}

TEST(LoggerProgram, RefusesABadOptionWithItsReasonAndWritesNothing) {
  TempDir dir;
  std::string out;
  EXPECT_EQ(run_to_end({FLUVERT_LOGGER, "--log", dir.file("keeper.log"), "--column",
                        "1=w1:28-0316a2797dff/../../x"},
                       dir.file("out"), out),
            2);
  EXPECT_NE(out.find("no 1-Wire ROM id"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("keeper.log")));
}

}  // namespace
}  // namespace fluvert::logger
