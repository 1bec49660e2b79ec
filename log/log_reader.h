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
// A row in use that reads 0 is no reading at all: amber, so that it never
// looks in norm (green) nor merely over (pink).
inline constexpr Rgb kReadErrorBack{255, 215, 110};
inline constexpr Rgb kReadErrorFore{120, 50, 0};
// The design colours of the tank and cooler rows while they are in norm.
inline constexpr Rgb kDesignBack{255, 255, 255};
inline constexpr Rgb kDesignFore{0, 0, 0};

// Readings left from an older line, while the log cannot be read: grey, as
// the web page greys data that is old.
inline constexpr Rgb kOldReadingBack{215, 215, 215};
inline constexpr Rgb kOldReadingFore{95, 95, 95};

inline constexpr const char* kReadErrorText = "Ошибка чтения температуры";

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
// One line per row in use that reads 0, CR LF between them: the log column
// its role reads and the row's name, then the caption ("Датчик 2 (Насадка): 0").
std::string read_error_rows(const Core& c);
// The stop reason when rows reading 0 were what kept the watchdog counting:
// one line per such row, CR LF between them ("Датчик 2 (Насадка) показывает
// 0", "Датчик 3 (Бак) не показывает ничего" for an empty caption).
std::string zero_reading_reason(const Core& c);
// What a take-off block shows on a read error: "Ошибка чтения температуры",
// CR LF, the rows of read_error_rows, CR LF.
std::string read_error_news(const Core& c);
// The log column (1..5) row k reads: the lowest checked role item among 1 to
// 4, column 5 when none is.
int sensor_column(const ControlState& s, int row);
// A row's temperature: its caption read with the leading-number conversion.
double row_value(const ControlState& s, int row);
// Tick step 7: rows 1 and 2 pink when over their threshold, green otherwise;
// the tank row pink above V(3) and the cooler row above its shut-off limit
// V(4), in their design colours otherwise; any row in use reading 0 amber.
void threshold_colouring(Core& c);
// After a failed log read: every row in use shows that its reading is old;
// the next read that works colours the rows anew.
void mark_readings_old(Core& c);

}  // namespace fluvert
