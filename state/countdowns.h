// The stop countdowns, kept as text in their fields like every counter:
// the overheat countdown peregrev, the cooler's net_vodi and the watchdog's
// time_error. One reading for all their users, so that a count that is no
// number says the same wherever it is met.
#pragma once

#include <string>

#include "state/core.h"

namespace fluvert {

// The labels of the counts in the service and parameters panels, so that a
// text that is not a number names the field to correct.
inline constexpr const char* kPeregrevLabel = "Время ожидания отключения при перегреве, с";
inline constexpr const char* kNetVodiLabel =
    "Колличество циклов ожидания отключения при перегреве холодильника (отключили воду)";
inline constexpr const char* kTimeErrorLabel =
    "Количество циклов чтения лога темп-кипера с одинаковым временем, текущее";

// "<label>: "<text>" не является числом".
std::string count_error(const char* label, const std::string& text);
// Reads a count in the operator's number format; false when it is no number.
bool read_count(const Core& c, const std::string& text, double& value);
// Reads a count; a count that is no number throws a ControlError naming it.
double count_value(const Core& c, const std::string& text, const char* label);

// A digit first, behind spaces and a sign or a decimal point: the text's
// leading number is one the operator wrote, not the 0 of a text without one.
bool starts_with_number(const std::string& text);

// The value a broken count starts again from: its default when that is a
// number in the operator's format, the number it starts with ("5 циклов"),
// else `fallback` (the default's design value), so an empty or mistyped
// default never restarts a count at 0 and stops the column for nothing.
std::string count_restart(const Core& c, const std::string& default_text, const char* fallback);
// The design value of the two stop counts' defaults, peregrev_def and net_vodi_def.
inline constexpr const char* kCountDesignDefault = "60";

}  // namespace fluvert
