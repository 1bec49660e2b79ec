// The program itself, on a relay board over Modbus TCP: a TERM or an INT
// during a run ends it through its normal exit, which switches every relay
// off, since a board keeps its last state when the PC goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "outputs/texts.h"
#include "settings/settings_file.h"
#include "tests/outputs/relay_fixture.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {
namespace {

constexpr std::uint8_t kStopPin = 1 << 2;  // pin 4, raised by the load

// extra: further options; the port is none unless they say otherwise.
// Standard error goes to errors, or nowhere.
pid_t start_program(const std::string& folder, int port, std::vector<std::string> extra = {},
                    const std::string& errors = "/dev/null") {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  const int quiet = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(quiet, STDERR_FILENO);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args = {FLUVERT_PROGRAM, "--port=none",
                                   "--output=modbus-tcp:127.0.0.1:" + std::to_string(port)};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(FLUVERT_PROGRAM, argv.data());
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
  // The register is written again every second while it stands: a longer
  // run shows the same byte more than once.
  auto changes = board->server->writes();
  changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
  EXPECT_EQ(changes, (std::vector<std::uint8_t>{0, kStopPin, 0}));
}

// The journal's lines, read until one holds text (or the deadline).
std::vector<std::string> journal_until(const std::filesystem::path& folder,
                                       const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < end) {
    lines.clear();
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder / "journal", ec)) {
      std::istringstream in(read_file(f.path().string()));
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return lines;
    std::this_thread::sleep_for(20ms);
  }
  return lines;
}

TEST(ProgramStart, ABoardThatIsNotThereIsToldAfterTheLoadsReport) {
  Rig rig;
  apply_settings(rig.c());
  int port = 0;
  {
    auto gone = tcp_board();
    port = gone->server->port();
  }
  const pid_t pid = start_program(rig.dir.path().string(), port);
  ASSERT_GT(pid, 0);
  const auto lines = journal_until(rig.dir.path(), outputs::texts::kModbusSilent);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_for_exit(pid), 0);
  const auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  ASSERT_NE(at(outputs::texts::kModbusSilent), lines.end()) << "not in the journal";
  ASSERT_NE(at(",load report,"), lines.end());
  EXPECT_GT(at(outputs::texts::kModbusSilent), at(",load report,"))
      << "News would show the load's report alone";
}

// A computer without a port: the first write opens the port's message box
// in the window (its own event loop, inside the start-up's handler); without
// a window the messages go on without one. A signal ends either with every
// relay off.
struct DuringAPortFailure {
  const char* name;
  bool headless;
  int signal;
};

class SignalDuringAPortFailure : public ::testing::TestWithParam<DuringAPortFailure> {};

TEST_P(SignalDuringAPortFailure, EndsTheProgramWithTheRelaysAllOff) {
  const DuringAPortFailure& k = GetParam();
  Rig rig;
  rig.s().ss(3) = true;
  apply_settings(rig.c());
  auto board = tcp_board();
  std::vector<std::string> extra = {"--port=missing"};
  if (k.headless) extra.push_back("--headless");
  const pid_t pid = start_program(rig.dir.path().string(), board->server->port(), extra);
  ASSERT_GT(pid, 0);
  const auto lines = journal_until(rig.dir.path(), ",port message,");
  // Headless, the start-up goes on past its messages to the board.
  const bool loaded = !k.headless || board->shows(kStopPin);
  ::kill(pid, k.signal);
  EXPECT_EQ(wait_for_exit(pid), 0) << "did not end on the signal";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(",port message,") != std::string::npos;
  })) << "the port's message never came";
  EXPECT_TRUE(loaded);
  const auto writes = board->server->writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), 0) << "a relay stays on";
}

INSTANTIATE_TEST_SUITE_P(
    Program, SignalDuringAPortFailure,
    ::testing::Values(DuringAPortFailure{"WindowWithItsBoxOpenTerm", false, SIGTERM},
                      DuringAPortFailure{"WindowWithItsBoxOpenInt", false, SIGINT},
                      DuringAPortFailure{"HeadlessTerm", true, SIGTERM},
                      DuringAPortFailure{"HeadlessInt", true, SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Signal, ProgramExit, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

TEST(ProgramExit, ARelayBoardLeftOnIsSaidOnStandardErrorAndInTheJournal) {
  Rig rig;
  rig.s().ss(3) = true;
  apply_settings(rig.c());
  auto board = tcp_board();
  const std::string errors = rig.dir.file("stderr.txt");
  const pid_t pid = start_program(rig.dir.path().string(), board->server->port(), {}, errors);
  ASSERT_GT(pid, 0);
  const bool loaded = board->shows(kStopPin);
  board->server->set_answering(false);  // the board hangs before the exit
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_for_exit(pid), 0);
  ASSERT_TRUE(loaded);
  const std::string said = std::string(outputs::texts::kRelaysNotOff) +
                           "127.0.0.1:" + std::to_string(board->server->port()) + " unit 1 (";
  EXPECT_NE(read_file(errors).find(said), std::string::npos) << read_file(errors);
  const auto lines = journal_until(rig.dir.path(), said);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(said) != std::string::npos;
  })) << "not in the journal";
}

}  // namespace
}  // namespace fluvert::testing
