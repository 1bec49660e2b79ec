// TempKeeper's log as the simulator writes it: the log line of log/log_line.h,
// one line per sample, appended one by one.
#pragma once

#include <string>

#include "log/log_appender.h"
#include "log/log_line.h"
#include "sim/column_model.h"

namespace fluvert::sim {

using fluvert::LogAppender;

// The time of day a number of seconds after midnight shows (wrapping at 24 h).
inline std::string time_stamp(long long seconds_of_day) { return log_time_stamp(seconds_of_day); }

// One log line. Columns whose bit is set in dead_sensors (bit 0 = column 1)
// read 0, as a broken sensor does.
std::string log_line(long long seconds_of_day, const Temperatures& t, unsigned dead_sensors = 0);

}  // namespace fluvert::sim
