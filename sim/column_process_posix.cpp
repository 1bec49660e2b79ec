#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "sim/column_process.h"

namespace fluvert::sim {

namespace {

constexpr int kTakeOverWaitMs = 10000;

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// The name the kernel gives a process, to be sure a pid read from the lock
// file is one of ours before it is asked to leave.
bool is_column_process(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return comm && std::getline(comm, name) && name == "fluvert-column";
}

class FileLock : public RunLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

long long local_seconds_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

void watch_stop_requests() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool stop_requested() { return g_stop != 0; }

// A signal cuts the sleep short.
void pause_ms(int ms) {
  struct timespec pause {
    ms / 1000, static_cast<long>(ms % 1000) * 1000000L
  };
  ::nanosleep(&pause, nullptr);
}

void stop_served() {}

std::unique_ptr<RunLock> take_run_lock(const std::string& state_path,
                                       const std::function<void(const std::string&)>& say) {
  const std::string path = state_path + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    say("cannot open the lock " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    const pid_t holder = n > 0 ? static_cast<pid_t>(std::atol(buf)) : 0;
    if (holder > 0 && holder != ::getpid() && is_column_process(holder)) {
      say("taking the run over from process " + std::to_string(holder));
      ::kill(holder, SIGTERM);
    }
    bool locked = false;
    for (int waited = 0; waited < kTakeOverWaitMs && !g_stop; waited += 50) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      pause_ms(50);
    }
    if (!locked) {
      say("another simulator holds " + path + " and does not let go; not starting");
      ::close(fd);
      return nullptr;
    }
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    say("cannot write the lock " + path + ": " + std::strerror(errno));
  }
  return std::make_unique<FileLock>(fd);
}

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace fluvert::sim
