// The parameters panel and the change handlers of the thresholds, hot and Interval.
#pragma once

#include <string>
#include <vector>

#include "state/core.h"

namespace fluvert {

inline constexpr int kParametersWidthTwips = 5640;
inline constexpr int kParametersHeightTwips = 5805;

// Menu item "Дополнительные опции": shows the panel in place of the temperatures.
void settings_click(Core& c);
// "По умолчанию": the defaults go into the fields; the file is not touched.
void Def_button_click(Core& c);
// "Применить" of the parameters panel.
void OK_set_click(Core& c);
// "Применить" of the log-path panel.
void OK_click(Core& c);

void V_change(Core& c, int i);
void Interval_change(Core& c);
void hot_change(Core& c);

// A limit in tenths of a degree shown in degrees, in the locale's form (905 -> "90,5").
std::string tenths_text(const Core& c, int tenths);
// Timer1's interval := Interval x 1000 ms.
void set_tick_interval(Core& c);
// The steam cooling pulse voda_vkl_def, as Timer4 will time it (leading
// number, rounded): a pulse below 1 ms would arm a timer that never fires and
// hold the valve open for good, one above 65535 ms no timer holds. When the
// field holds such a pulse it gets `kept` back (the default when `kept` is no
// better) and the operator's message says why; empty when the pulse is good.
std::string keep_cooling_pulse(Core& c, const std::string& kept);
// The panel's numbers kept as text (the counts' defaults, the steps, the lift,
// the allowance): each that is no number in the operator's format gets back
// the value last in force (its design value before any), so no count can
// restart from an empty default. Returns the operator's message for each.
std::vector<std::string> keep_panel_numbers(Core& c);
// The change handlers of V(i) and Interval act only while settings_loaded
// converts to a number other than 0.
bool settings_loaded_active(const Core& c);

}  // namespace fluvert
