// The logger's periods: at the start of each, every column whose sensor is
// not still busy is asked to read, on a thread of its own; the line waits for
// the answers until the read deadline and leaves then with what it has, so a
// hung sensor costs its own column and never the line or the others.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "log/log_appender.h"
#include "logger/config.h"
#include "logger/faults.h"
#include "logger/source.h"

namespace fluvert::logger {

class RunClock {
 public:
  virtual ~RunClock() = default;
  // A monotonic clock for the periods.
  virtual long long now_ms() = 0;
  // The local time of day for the line's stamp.
  virtual long long seconds_of_day() = 0;
  // Waits until now_ms() reaches ms; false when the logger is to stop.
  virtual bool sleep_until(long long ms) = 0;
};

// The start of the first period after now on the grid start + k * period: a
// period missed (the machine slept, a write hung) is skipped, never caught up
// with a burst of lines.
long long next_period_start(long long start_ms, long long period_ms, long long now_ms);

class Runner {
 public:
  using Sources = std::array<std::shared_ptr<Source>, kLogColumns>;
  // sources[i]: the source of column i, none for a column not configured.
  // say: one message for standard error and the journal.
  Runner(const Config& config, Sources sources, LogAppender& log,
         std::function<void(const std::string&)> say);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // One line for period `number` that began at start_ms (steady clock).
  void period(long long number, long long start_ms, RunClock& clock);
  // Lines every period until the clock says stop.
  void run(RunClock& clock);

  // Called after each line with its period and when it was written.
  std::function<void(long long number, long long written_ms)> on_line;

 private:
  struct Shared;
  Config config_;
  LogAppender& log_;
  std::function<void(const std::string&)> say_;
  FaultBook faults_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace fluvert::logger
