// The log line, one definition for the controller's reader and for the
// programs that write it (the simulated column, fluvert-logger): the time
// stamp in positions 1-8, then five temperature columns of nine characters at
// positions 10, 20, 30, 40 and 50, "." as the decimal point, ended by CR LF.
#pragma once

#include <array>
#include <string>

namespace fluvert {

inline constexpr int kLogColumns = 5;
// Positions count from 1, as the log's users count them.
inline constexpr int kLogTimePos = 1;
inline constexpr int kLogTimeLen = 8;
inline constexpr int kLogColumnPos[kLogColumns] = {10, 20, 30, 40, 50};
inline constexpr int kLogColumnLen = 9;
// What a column holds when its sensor gave no reading: the reader takes 0 as
// a failed reading.
inline constexpr const char* kLogNoReading = "0";

// "HH:MM:SS" for a number of seconds after midnight, wrapping at 24 h.
std::string log_time_stamp(long long seconds_of_day);

// A temperature as a column holds it: two decimals, "." whatever the process
// locale, held within -999.99 .. 9999.99 so it fits its nine characters; a
// value that is no number gives 0.
std::string log_column_text(double celsius);

// One whole line: the stamp, and each column right-aligned in its nine
// characters after one space. A text longer than its field is cut to it, so
// no column ever shifts the next.
std::string make_log_line(const std::string& time_stamp,
                          const std::array<std::string, kLogColumns>& columns);

}  // namespace fluvert
