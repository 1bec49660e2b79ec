// What the load report says about the lines of mytunes.log: what each line
// means in words, which lines hold text that is not wholly what they should,
// and the numbers of the parameters panel that are refused when they are no
// numbers at all.
#pragma once

#include <string>

#include "settings/settings_lines.h"

namespace fluvert {

// "V(1), порог дефлегматора" for line 68: the field and what it is for.
std::string line_meaning(int line);

// The parameters panel's numbers kept as text (the counts with their
// defaults, the steps, the lift and the allowance): the design value, or
// nullptr for a line that is no such number.
const char* panel_number_default(int line);
// The panel's label of that number ("Длина импульса охлаждения, млс").
const char* panel_number_label(int line);

// Whether the text is a number in the operator's format, as the counts read
// it (surrounding spaces allowed).
bool is_number_text(const std::string& text, const NumberFormat& fmt);

// A number of the panel that is not taken: for one read in the operator's
// format (the counts, the lift) a text that is no such number, for one whose
// leading number is used (the pulse, the steps, the allowance) a text that
// does not start with a number. False for every other line.
bool panel_number_refused(int line, const std::string& text, const NumberFormat& fmt);

// Whether the line's text is wholly what a line of its kind holds: a whole
// number where a number belongs, 0 or 1 where a flag belongs, "True" or
// "False" for a mark, a number in the panel's number lines.
bool line_is_sound(int line, const LineField& field, const std::string& text,
                   const NumberFormat& fmt);

// The value the field holds now, as the report shows it.
std::string taken_value(const LineField& field);

// One line of the report: "Строка 68 (V(1), порог дефлегматора): « 7o5 » —
// не число, остаётся 770". `taken` says whether the line's value went into
// the field (a fraction rounded, a number as a mark) or was refused.
std::string line_report(int line, const std::string& text, bool taken, const std::string& value);

}  // namespace fluvert
