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

TEST(LoggerProgram, ListsEverySensorOnTheBusWithItsReadingOrFault) {
  TempDir dir;
  const std::string bus = one_sensor_bus(dir);
  const auto crc = dir.path() / "devices" / "28-000000000002";
  std::filesystem::create_directories(crc);
  write_file((crc / "w1_slave").string(),
             "72 01 4b 46 7f ff 0e 10 57 : crc=aa NO\n72 01 4b 46 7f ff 0e 10 57 t=23125\n");
  write_file((crc / "resolution").string(), "12\n");
  write_file((crc / "conv_time").string(), "750\n");
  std::filesystem::create_directories(dir.path() / "devices" / "w1_bus_master1");
  std::string out;
  ASSERT_EQ(run_to_end({FLUVERT_LOGGER, "--list", "--w1", bus, "--owserver", "127.0.0.1:1"},
                       dir.file("list.out"), out),
            0);
  EXPECT_NE(out.find("w1:28-000000000001  21.50 °C\n"), std::string::npos) << out;
  EXPECT_NE(out.find("w1:28-000000000002  fault: CRC failure  (12 bits, 750 ms a conversion)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("w1_bus_master1"), std::string::npos) << out;
  EXPECT_NE(out.find("owserver:(none)  fault: owserver 127.0.0.1:1:"), std::string::npos) << out;

  ASSERT_EQ(run_to_end(
                {FLUVERT_LOGGER, "--list", "--w1", dir.file("no-bus"), "--owserver", "127.0.0.1:1"},
                dir.file("none.out"), out),
            0);
  EXPECT_NE(out.find("no such folder; is the bus set up"), std::string::npos) << out;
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
