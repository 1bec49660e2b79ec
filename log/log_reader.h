// TempKeeper's log: the last complete line, the four rows, the read-error test and the colouring of
// rows 1 and 2.
#pragma once

#include <array>
#include <string>

#include "state/core.h"

namespace fluvert {

inline constexpr Rgb kOverBack{255, 200, 200};
inline constexpr Rgb kOverFore{100, 0, 0};
inline constexpr Rgb kNormalBack{200, 255, 200};
inline constexpr Rgb kNormalFore{0, 100, 0};

// The fields of one log line, spaces trimmed: the time stamp (positions 1-8)
// and the five 9-character temperature columns at positions 10, 20, 30, 40, 50.
// A field beyond the end of a short line is what is there, possibly empty.
struct LogFields {
  std::string time;
  std::array<std::string, 5> column;
};
LogFields split_log_line(const std::string& line);

// How far back from the end of the log its last complete line is looked for.
// The last line of a real log lies within its last hundred bytes or so,
// behind at most a sample TempKeeper is still writing; a file without a line
// end in this tail is no log, and costs one bounded read per tick rather than
// a scan of gigabytes.
inline constexpr long long kMaxLogSearchBytes = 1024 * 1024;

// The last complete line of the file, without its CR LF or bare LF. A trailing
// fragment without a line end is a sample TempKeeper is still writing and is
// passed over; a file without a complete line gives the empty text. The file
// is searched from its end, so the cost does not grow with the log. Throws a
// ControlError naming the file when it cannot be opened or read, and when its
// last kMaxLogSearchBytes hold no whole line (a file that is no log).
std::string last_log_line(const std::string& path);

// The tick's log read, after the settings re-read: the captions of T(1)..T(4)
// and time_log2 from the last line of LogPath(1). On an error nothing is changed.
void log_read(Core& c);
// An enabled row among T(1)..T(4) whose value is 0.
bool temperature_read_error(const Core& c);
// A row's temperature: its caption read with the leading-number conversion.
double row_value(const ControlState& s, int row);
// After the log read and the watchdog's bookkeeping: rows 1 and 2 pink when
// over their threshold, green otherwise.
void threshold_colouring(Core& c);

}  // namespace fluvert
