// fluvert-logger: reads up to five temperature sensors and appends one line
// per period to the log the controller reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>

#include "log/log_appender.h"
#include "logger/config.h"
#include "logger/mqtt_source.h"
#include "logger/owserver_source.h"
#include "logger/runner.h"
#include "logger/w1_source.h"
#include "state/errors.h"

namespace fluvert::logger {
namespace {

// Without the lock no line is written: two writers could mix their lines.
constexpr int kExitNoLock = 1;
constexpr int kExitConfig = 2;
constexpr int kExitLocked = 3;
// A journal of faults that start and end stays small; one past this is
// moved aside at start, so it never grows without bound.
constexpr std::uintmax_t kMaxJournalBytes = 1 << 20;
// How long --list listens for MQTT sensors.
constexpr long long kListenMs = 2000;

// The periods on the steady clock; the stop signals are taken as the sleep
// between lines ends, so a line is never cut short.
class ProgramClock : public RunClock {
 public:
  explicit ProgramClock(const sigset_t& stop) : stop_(stop) {}
  long long now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  long long seconds_of_day() override {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  }
  bool sleep_until(long long ms) override {
    for (;;) {
      const long long left = ms - now_ms();
      timespec ts{static_cast<time_t>(std::max(0LL, left) / 1000),
                  static_cast<long>(std::max(0LL, left) % 1000 * 1000000)};
      const int sig = ::sigtimedwait(&stop_, nullptr, &ts);
      if (sig == SIGTERM || sig == SIGINT) return false;
      if (sig < 0 && errno == EAGAIN) return true;
      // EINTR from another signal: wait on.
    }
  }

 private:
  sigset_t stop_;
};

std::string now_text() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

// The lock beside the log holds the PID of the logger that writes it; the
// system lets it go when that logger ends, however it ends.
int take_lock(const std::string& log, std::string& why, bool& held_by_another) {
  const std::string path = log + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = "cannot make " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held_by_another = true;
    char pid[32] = {};
    const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    why = "another fluvert-logger (PID " +
          std::string(pid, n > 0 ? static_cast<std::size_t>(n) : 0) + ") writes " + log;
    ::close(fd);
    return -1;
  }
  const std::string pid = std::to_string(::getpid());
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    why = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

Runner::Sources make_sources(const Config& c) {
  std::shared_ptr<Source> w1, ow, mqtt;
  if (c.uses(SourceKind::W1)) {
    std::vector<std::string> roms;
    for (const auto& col : c.columns)
      if (col.source == SourceKind::W1) roms.push_back(col.sensor);
    w1 = std::make_shared<W1Source>(c.w1_dir, roms);
  }
  if (c.uses(SourceKind::Owserver))
    ow = std::make_shared<OwserverSource>(c.owserver, c.read_timeout_ms());
  if (c.uses(SourceKind::Mqtt)) {
    std::vector<std::pair<std::string, std::string>> topics;
    for (const auto& col : c.columns)
      if (col.source == SourceKind::Mqtt) topics.emplace_back(col.sensor, col.json_key);
    mqtt = std::make_shared<MqttSource>(c.mqtt, c.max_age_ms, topics);
  }
  Runner::Sources out;
  for (std::size_t i = 0; i < kLogColumns; ++i) {
    switch (c.columns[i].source) {
      case SourceKind::W1:
        out[i] = w1;
        break;
      case SourceKind::Owserver:
        out[i] = ow;
        break;
      case SourceKind::Mqtt:
        out[i] = mqtt;
        break;
      case SourceKind::None:
        break;
    }
  }
  return out;
}

void print_found(const std::string& source, const std::vector<Source::Found>& found) {
  if (found.empty()) std::cout << source << ": no sensors\n";
  for (const auto& f : found) {
    std::cout << source << ":" << f.sensor << "  ";
    if (f.reading.ok())
      std::cout << log_column_text(*f.reading.celsius) << " °C";
    else
      std::cout << "fault: " << f.reading.fault;
    std::cout << (f.note.empty() ? "" : "  (" + f.note + ")") << "\n";
  }
}

int list(const Config& c) {
  const long long timeout = std::max<long long>(c.read_timeout_ms(), 1000);
  std::cout << "# 1-Wire bus " << c.w1_dir << "\n";
  W1Source w1(c.w1_dir, {});
  print_found("w1", w1.list(timeout));
  std::cout << "# owserver " << c.owserver.host << ":" << c.owserver.port << "\n";
  OwserverSource ow(c.owserver, timeout);
  print_found("owserver", ow.list(timeout));
  if (c.uses(SourceKind::Mqtt) || c.mqtt.host != "127.0.0.1" || c.mqtt.port != 1883) {
    std::cout << "# MQTT " << c.mqtt.host << ":" << c.mqtt.port << "\n";
    MqttSource mqtt(c.mqtt, c.max_age_ms, {});
    print_found("mqtt", mqtt.list(kListenMs));
  }
  std::cout.flush();
  return 0;
}

int run(const std::vector<std::string>& args, const sigset_t& stop) {
  Config c;
  try {
    c = load_config(args);
  } catch (const ControlError& e) {
    std::cerr << "fluvert-logger: " << e.what() << "\n";
    return kExitConfig;
  }
  if (c.help) {
    std::cout << usage();
    return 0;
  }
  if (c.version) {
    std::cout << "fluvert-logger " << FLUVERT_VERSION << "\n";
    return 0;
  }
  if (c.list) return list(c);

  std::string why;
  bool held_by_another = false;
  const int lock = take_lock(c.log, why, held_by_another);
  if (lock < 0) {
    std::cerr << "fluvert-logger: " << why << "\n";
    return held_by_another ? kExitLocked : kExitNoLock;
  }
  const std::string journal_path = c.journal_path();
  std::error_code ec;
  if (std::filesystem::file_size(journal_path, ec) > kMaxJournalBytes && !ec)
    std::filesystem::rename(journal_path, journal_path + ".old", ec);
  LogAppender journal(journal_path);
  bool journal_failed = false;
  const auto say = [&](const std::string& text) {
    std::cerr << "fluvert-logger: " << text << std::endl;
    std::string error;
    const bool ok = journal.append(now_text() + " " + text + "\n", error);
    if (!ok && !journal_failed) std::cerr << "fluvert-logger: " << error << std::endl;
    journal_failed = !ok;
  };
  say("started (PID " + std::to_string(::getpid()) + "), a line every " +
      std::to_string(c.period_ms) + " ms to " + c.log);

  LogAppender log(c.log);
  ProgramClock clock(stop);
  {
    Runner runner(c, make_sources(c), log, say);
    runner.run(clock);
  }
  say("stopped");
  ::close(lock);
  return 0;
}

}  // namespace
}  // namespace fluvert::logger

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that every thread inherits it and
  // the stop signals reach only the sleep between lines.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const int rc = fluvert::logger::run(std::vector<std::string>(argv + 1, argv + argc), stop);
  std::cout.flush();
  std::cerr.flush();
  // A worker still in a hung read is not waited for.
  std::_Exit(rc);
}
