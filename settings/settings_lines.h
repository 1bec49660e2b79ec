// The 110 lines of mytunes.log: which field each line holds, how a field is
// written as its line, and how a line is read back into its field. Writing
// (the apply routine) and reading (the load routine, the settings re-read)
// both go through the one table below.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "state/core.h"

namespace fluvert {

inline constexpr int kSettingsLineCount = 110;
inline constexpr int kIntervalLine = 74;

// Line 1: the mark another program sets when it has edited the file.
struct OutsideEditFlag {};

// A line's field; its type is the line's kind. Text lines hold a std::string,
// truth lines a check mark, number lines a bar value or a check box.
using LineField = std::variant<OutsideEditFlag, std::string*, bool*, Bar*, CheckBox*>;

// Element k-1 is the field of line k.
std::vector<LineField> settings_line_table(ControlState& s);

// A number line: a space (or a minus sign) before the digits, a space after.
std::string number_line(long long value);
// The line that stores the field's current value, without its line break.
std::string line_text(const LineField& field);
// The whole file as the fields hold it now (UTF-8), every line ended by CR LF.
std::string settings_file_text(ControlState& s);

// Puts a line into its field. A line that cannot be converted, or a value the
// field refuses, leaves the field as it was and returns false.
bool read_line_into(const LineField& field, const std::string& line, const NumberFormat& fmt);
// The outside-edit flag of line 1: false when the line is not a number.
bool read_outside_edit_flag(const std::string& line, const NumberFormat& fmt, double& flag);

// The lines of the file's text without their line breaks (CR LF, or LF
// alone). A last line that has no line break counts only when it is line 110
// or later: short of that, another program may still be writing it.
std::vector<std::string> split_settings_lines(const std::string& text);

// Lines 2 to 110 into their fields, in order, while the file counts as open
// for reading; Timer1 takes Interval x 1000 ms right after line 74. Missing
// lines leave their fields as they are. A number of the parameters panel
// that is no number, and a value the controller cannot use although its
// line reads (a cooling pulse below 1 ms), are refused and the field keeps
// what it held. Returns the report: one line for every line whose text is
// not wholly what it should hold, with the value taken or kept.
std::vector<std::string> put_settings_lines(Core& c, const std::vector<std::string>& lines);

// Remembers the panel's numbers as the fields hold them now, where they are
// numbers: what "Применить" falls back to for a text that is none.
void note_panel_numbers_in_force(Core& c);

}  // namespace fluvert
