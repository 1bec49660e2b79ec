// TempKeeper's log as the simulator writes it: one line per sample, the time
// stamp "HH:MM:SS" in positions 1-8, then five temperature columns of nine
// characters at positions 10, 20, 30, 40 and 50, "." as the decimal point,
// lines ended by CR LF and appended one by one.
#pragma once

#include <cstdio>
#include <string>

#include "sim/column_model.h"

namespace fluvert::sim {

// The time of day a number of seconds after midnight shows (wrapping at 24 h).
std::string time_stamp(long long seconds_of_day);

// One log line. Columns whose bit is set in dead_sensors (bit 0 = column 1)
// read 0, as a broken sensor does.
std::string log_line(long long seconds_of_day, const Temperatures& t, unsigned dead_sensors = 0);

// Appends whole lines to a file, each with one write, so that a reader never
// sees half a sample.
class LogAppender {
 public:
  explicit LogAppender(std::string path) : path_(std::move(path)) {}
  ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  // Returns false and fills error when the file cannot be opened or written.
  bool append(const std::string& line, std::string& error);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace fluvert::sim
