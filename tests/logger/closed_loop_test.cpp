// The logger in TempKeeper's place beside the controller's core: the core
// ticks on the virtual clock and reads the logger's log; the logger dies, the
// watchdog sees the log stand still and starts it again through Path with its
// arguments, and the run goes on with fresh readings, never stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>

#include "control/handlers.h"
#include "control/start_button.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "supervision/command_split.h"
#include "supervision/process_start.h"
#include "tests/logger/program.h"

namespace fluvert::logger {
namespace {

using fluvert::testing::TempDir;
using fluvert::testing::write_file;
using namespace testing;

// The PID the lock beside the log names, once a logger holds it.
pid_t lock_holder(const std::string& log) {
  const int fd = ::open((log + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!held) ::flock(fd, LOCK_UN);
  ::close(fd);
  return held ? static_cast<pid_t>(std::stol("0" + read_file(log + ".lock"))) : -1;
}

class ControllerBesideLogger {
 public:
  ControllerBesideLogger() {
    for (const auto& [rom, mc] :
         {std::pair{"28-000000000001", "78500"}, {"28-000000000002", "66250"}}) {
      std::filesystem::create_directories(dir.path() / "bus" / rom);
      write_file((dir.path() / "bus" / rom / "temperature").string(), std::string(mc) + "\n");
    }
    Seams seams;
    seams.timers = &clock;
    seams.port_first = &port;
    seams.port_second = &port;
    seams.op = &op;
    seams.starter = &starter;
    seams.settings_path = dir.file("mytunes.log");
    core = std::make_unique<Core>(seams);
    bind_handlers(*core);
    auto& s = core->s;
    s.LogPath(1) = log;
    // As the operator writes it in the File menu: the program and its
    // arguments, quoted where a path might hold a space.
    s.Path = std::string("'") + FLUVERT_LOGGER + "' --log '" + log + "' --w1 '" + dir.file("bus") +
             "' --period 1 --column 1=w1:28-000000000001" + " --column 2=w1:28-000000000002";
    s.time_error_def = "1";
    apply_settings(*core);
    load_settings(*core);
  }
  ~ControllerBesideLogger() {
    stop_child(first_logger);
    const pid_t restarted = lock_holder(log);
    if (restarted > 0) ::kill(restarted, SIGTERM);
    eventually([&] { return lock_holder(log) < 0; });
  }

  // One tick, after waiting for the logger's next line when it is to run.
  void tick(bool wait_for_fresh_line) {
    if (wait_for_fresh_line) {
      LogFields f;
      EXPECT_TRUE(eventually([&] { return last_fields(log, f) && f.time != core->s.time_log2; },
                             std::chrono::seconds(15)));
    }
    clock.advance(core->s.Interval.value() * 1000);
  }

  TempDir dir;
  std::string log = dir.file("keeper.log");
  fluvert::testing::VirtualClock clock;
  fluvert::testing::RecordingPortWriter port{"ppdev"};
  fluvert::testing::FakeOperator op;
  SystemProcessStarter starter;
  std::unique_ptr<Core> core;
  pid_t first_logger = -1;
};

TEST(LoggerClosedLoop, TheWatchdogStartsTheLoggerAgainThroughPathAndTheRunGoesOn) {
  ControllerBesideLogger rig;
  auto& s = rig.core->s;
  ProgramCommand first;
  std::string error;
  ASSERT_TRUE(split_posix_command(s.Path, first, error)) << error;
  std::vector<std::string> argv{first.program};
  argv.insert(argv.end(), first.arguments.begin(), first.arguments.end());
  rig.first_logger = spawn(argv, rig.dir.file("first.out"));

  Start_sys_button_click(*rig.core);
  for (int i = 0; i < 2; ++i) {
    rig.tick(true);
    EXPECT_EQ(s.T(1).text, "78.50");
    EXPECT_EQ(s.T(2).text, "66.25");
    EXPECT_EQ(s.time_error, "0");
  }

  // The logger dies; the log stands still. The second stale tick passes the
  // allowance of 1 and the watchdog starts the logger from Path.
  stop_child(rig.first_logger, SIGKILL);
  rig.tick(false);
  EXPECT_EQ(s.time_error, "1");
  rig.tick(false);
  EXPECT_EQ(s.logger_restarted, "1");
  EXPECT_TRUE(s.Timer1.enabled());

  rig.tick(true);
  EXPECT_EQ(s.time_error, "0");
  EXPECT_EQ(s.logger_restarted, "0");
  EXPECT_EQ(s.T(1).text, "78.50");
  EXPECT_TRUE(s.Timer1.enabled()) << s.News;
  const pid_t restarted = lock_holder(rig.log);
  EXPECT_GT(restarted, 0);
  EXPECT_NE(restarted, rig.first_logger);
}

}  // namespace
}  // namespace fluvert::logger
