// What the logger's tests share: a run of the logger's periods in this
// process on the real clock (the sensors' threads block for real), and the
// log read back through the controller's own reader after every line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/log_appender.h"
#include "log/log_reader.h"
#include "logger/runner.h"

namespace fluvert::logger::testing {

// The steady clock, stopping after a given number of lines.
class CountingClock : public RunClock {
 public:
  explicit CountingClock(int lines) : lines_(lines) {}
  long long now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  long long seconds_of_day() override { return 12 * 3600 + lines_written; }
  bool sleep_until(long long ms) override {
    if (lines_written >= lines_) return false;
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)));
    return true;
  }
  int lines_written = 0;

 private:
  int lines_;
};

// One line as the controller's reader takes it from the end of the log.
struct SeenLine {
  long long number;
  long long after_start_ms;
  LogFields fields;
};

// Runs `lines` periods; after each line, `between(number)` may change the
// sensors before the next period starts.
inline std::vector<SeenLine> run_lines(const Config& config, Runner::Sources sources, int lines,
                                       std::vector<std::string>& said,
                                       const std::function<void(long long)>& between = {}) {
  LogAppender log(config.log);
  std::vector<SeenLine> seen;
  CountingClock clock(lines);
  Runner runner(config, std::move(sources), log, [&](const std::string& m) { said.push_back(m); });
  const long long start = clock.now_ms();
  runner.on_line = [&](long long number, long long written_ms) {
    ++clock.lines_written;
    seen.push_back({number, written_ms - start, split_log_line(last_log_line(config.log))});
    if (between) between(number);
  };
  runner.run(clock);
  return seen;
}

}  // namespace fluvert::logger::testing
