#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

// The signals the program starts with: none blocked, every one at its
// default, whatever the controller's own threads have set up. Called in the
// child between fork and exec, so only calls that are safe there.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
}

void write_all(int fd, int value) {
  ssize_t written;
  do {
    written = write(fd, &value, sizeof value);
  } while (written < 0 && errno == EINTR);
}

// Reads the error a child sent; 0 when the pipe closed without one.
int read_error(int fd) {
  int err = 0;
  ssize_t got;
  do {
    got = read(fd, &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return 0;
  if (got != static_cast<ssize_t>(sizeof err)) return got < 0 ? errno : EIO;
  return err;
}

class Pipe {
 public:
  // Both ends are closed in a program that is started: it must not inherit
  // the controller's ends, and the end it writes to closes when its exec
  // succeeds.
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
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
// as soon as the program is started, so the program is adopted by init and
// never becomes our zombie. It leaves our session, so closing the
// controller's terminal does not take TempKeeper with it.
//
// The program's own child reports a failed exec through a close-on-exec
// pipe: an exec that succeeds closes it empty. posix_spawn is not used, since
// where vfork is emulated as a fork (qemu's user mode) its child's exec error
// never reaches the caller.
[[noreturn]] void intermediate(const char* exe, const char* folder, char* const* argv,
                               int report_fd) {
  setsid();
  int err = 0;
  if (chdir(folder) != 0) {
    err = errno;
  } else {
    int exec_report[2];
    if (pipe2(exec_report, O_CLOEXEC) != 0) {
      err = errno;
    } else {
      const pid_t pid = fork();
      if (pid == 0) {
        close(exec_report[0]);
        reset_signals();
        execve(exe, argv, environ);
        write_all(exec_report[1], errno);
        _exit(127);
      }
      close(exec_report[1]);
      err = pid < 0 ? errno : read_error(exec_report[0]);
      close(exec_report[0]);
    }
  }
  write_all(report_fd, err);
  _exit(0);
}

// What can be known before a start: the file is there, is a file, and may be
// executed. Returns 0 or the reason as an errno value.
int check_program(const std::string& exe) {
  struct stat st {};
  if (stat(exe.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (access(exe.c_str(), X_OK) != 0) return errno;
  return 0;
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

  if (const int err = check_program(exe); err != 0) fail(program_path, err);

  // Everything the children need is prepared here: after fork they only
  // call into the system.
  Pipe report;
  if (!report.ok()) fail(program_path, errno);

  const pid_t child = fork();
  if (child < 0) fail(program_path, errno);
  if (child == 0) intermediate(exe.c_str(), folder.c_str(), argv.data(), report.write_end());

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
