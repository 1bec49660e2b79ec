// fluvert-column: the simulated column, in TempKeeper's place. One process
// per state file: a second start takes the run over from the first, which
// saves it and leaves; SIGTERM or SIGINT save the run and end the program.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/column_options.h"
#include "sim/live_column.h"
#include "sim/state_file.h"

namespace {

using namespace fluvert::sim;

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

constexpr double kPollS = 0.02;
constexpr double kSaveEveryS = 5;
constexpr int kTakeOverWaitMs = 10000;

double monotonic_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long long unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

long long local_seconds_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

void say(const std::string& text) { std::cout << "fluvert-column: " << text << std::endl; }

// The name the kernel gives a process, to be sure a pid read from the lock
// file is one of ours before it is asked to leave.
bool is_column_process(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return comm && std::getline(comm, name) && name == "fluvert-column";
}

// Holds the lock of the state file for the life of the process. A run held
// by another simulator is taken over: it is asked to save and leave.
int take_lock(const std::string& state_path) {
  const std::string path = state_path + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    say("cannot open the lock " + path + ": " + std::strerror(errno));
    return -1;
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
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!locked) {
      say("another simulator holds " + path + " and does not let go; not starting");
      ::close(fd);
      return -1;
    }
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    say("cannot write the lock " + path + ": " + std::strerror(errno));
  }
  return fd;
}

RunState new_run(const ColumnOptions& o) {
  RunState st;
  st.config = o.config;
  st.model = ColumnModel(o.config).state();
  st.clock_start_s = local_seconds_of_day();
  return st;
}

bool save(const std::string& path, const LiveColumn& column) {
  std::string error;
  if (save_state_file(path, column.run_state(unix_ms()), error)) return true;
  say(error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parse_column_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::cerr << "fluvert-column: " << parsed.error << "\n\n" << column_usage();
    return 2;
  }
  const ColumnOptions& o = parsed.options;
  if (o.help) {
    std::cout << column_usage();
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  const int lock = take_lock(o.state_path);
  if (lock < 0) return 1;

  RunState state;
  bool resumed = false;
  if (!o.fresh && std::filesystem::exists(o.state_path)) {
    std::string error;
    resumed = load_state_file(o.state_path, state, error);
    if (!resumed) say(error + "; starting a new run");
  }
  if (!resumed) state = new_run(o);
  LiveColumn column(o, state, monotonic_s(), unix_ms());
  if (!o.quiet) column.say = say;
  if (resumed) {
    say("going on with the run in " + o.state_path);
  } else {
    std::ostringstream text;
    text << "new run: " << o.config.volume_l << " l of " << o.config.abv_percent << " % at "
         << o.config.power_w << " W, "
         << (o.config.plumbing == Plumbing::Steam ? "steam" : "liquid") << " take-off, log "
         << o.log_path << ", time x" << o.time_factor;
    say(text.str());
  }

  double next_save = monotonic_s() + kSaveEveryS;
  std::string last_error;
  while (!g_stop) {
    const double now = monotonic_s();
    if (!column.poll(now) && column.error() != last_error) say(column.error());
    last_error = column.error();
    if (now >= next_save) {
      save(o.state_path, column);
      next_save = now + kSaveEveryS;
    }
    // A signal cuts the sleep short.
    struct timespec pause {
      0, static_cast<long>(kPollS * 1e9)
    };
    ::nanosleep(&pause, nullptr);
  }
  const bool saved = save(o.state_path, column);
  say(saved ? "stopped; the run is kept in " + o.state_path : "stopped");
  ::close(lock);
  return saved ? 0 : 1;
}
