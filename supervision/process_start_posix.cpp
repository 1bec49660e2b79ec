#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "state/errors.h"
#include "supervision/command_split.h"
#include "supervision/process_start.h"

extern char** environ;

namespace fluvert {

namespace {

std::string reason_of(int err) { return std::generic_category().message(err); }

[[noreturn]] void fail(const std::string& path, int err) {
  throw ControlError(start_failure(path, reason_of(err)));
}

// Owns the attributes the program is started with: no blocked signals and
// default handlers, whatever the controller's own threads have set up.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    // The started program must not inherit the controller's end.
    for (int fd : fds_) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Runs in the intermediate child, which the controller waits for; it exits
// as soon as the program is spawned, so the program is adopted by init and
// never becomes our zombie. It leaves our session, so closing the
// controller's terminal does not take TempKeeper with it.
[[noreturn]] void intermediate(const std::string& exe, const std::string& folder, char* const* argv,
                               const SpawnAttributes& attr, int report_fd) {
  setsid();
  int err = 0;
  if (chdir(folder.c_str()) != 0) {
    err = errno;
  } else {
    pid_t pid = 0;
    err = posix_spawn(&pid, exe.c_str(), nullptr, attr.get(), argv, environ);
  }
  ssize_t written;
  do {
    written = write(report_fd, &err, sizeof err);
  } while (written < 0 && errno == EINTR);
  _exit(0);
}

}  // namespace

void SystemProcessStarter::start(const std::string& program_path) {
  if (program_path.empty()) throw ControlError(start_failure(program_path, "путь не задан"));

  ProgramCommand command;
  std::string why;
  const auto is_file = [](const std::string& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
  };
  if (!program_command(program_path, false, is_file, command, why))
    throw ControlError(start_failure(program_path, why));

  // Resolved against the controller's folder before the program gets its own.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::absolute(command.program, ec);
  if (ec) throw ControlError(start_failure(program_path, ec.message()));
  const std::string exe = program.string();
  const std::string folder = program.parent_path().string();
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (std::string& a : command.arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Everything the child needs is prepared here: after fork it only calls
  // into the system.
  SpawnAttributes attr;
  Pipe report;
  if (!report.ok()) fail(program_path, errno);

  const pid_t child = fork();
  if (child < 0) fail(program_path, errno);
  if (child == 0) intermediate(exe, folder, argv.data(), attr, report.write_end());

  report.close_write();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  do {
    got = read(report.read_end(), &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof err)) fail(program_path, got < 0 ? errno : ECHILD);
  if (err != 0) fail(program_path, err);
}

}  // namespace fluvert
