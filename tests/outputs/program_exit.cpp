// The program itself, on a relay board over Modbus TCP: a TERM or an INT
// during a run ends it through its normal exit, which switches every relay
// off, since a board keeps its last state when the PC goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/settings_file.h"
#include "tests/outputs/relay_fixture.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {
namespace {

constexpr std::uint8_t kStopPin = 1 << 2;  // pin 4, raised by the load

pid_t start_program(const std::string& folder, int port) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  const int quiet = ::open("/dev/null", O_WRONLY);
  ::dup2(quiet, STDERR_FILENO);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string output = "--output=modbus-tcp:127.0.0.1:" + std::to_string(port);
  ::execl(FLUVERT_PROGRAM, FLUVERT_PROGRAM, "--port=none", output.c_str(),
          static_cast<char*>(nullptr));
  ::_exit(127);
}

// The exit status, or -1 when the program did not end within the deadline
// (it is killed then).
int wait_for_exit(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ProgramExit : public ::testing::TestWithParam<int> {};

TEST_P(ProgramExit, LeavesTheRelaysAllOff) {
  Rig rig;
  rig.s().ss(3) = true;
  apply_settings(rig.c());
  auto board = tcp_board();
  const pid_t pid = start_program(rig.dir.path().string(), board->server->port());
  ASSERT_GT(pid, 0);
  const bool loaded = board->shows(kStopPin);
  ::kill(pid, GetParam());
  EXPECT_EQ(wait_for_exit(pid), 0);
  ASSERT_TRUE(loaded) << "the load's stop pin never reached the board";
  EXPECT_EQ(board->server->writes(), (std::vector<std::uint8_t>{0, kStopPin, 0}));
}

INSTANTIATE_TEST_SUITE_P(Signal, ProgramExit, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

}  // namespace
}  // namespace fluvert::testing
