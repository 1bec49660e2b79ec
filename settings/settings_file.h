// mytunes.log: 110 positional lines, rewritten whole by every apply.
#pragma once

#include "state/core.h"

namespace fluvert {

// Window layout of the temperature panel, in twips.
inline constexpr int kTemperatureWidthTwips = 4185;
inline constexpr int kTemperatureHeightTwips = 5205;

void apply_settings(Core& c);

// The apply routine; returns whether the file was written. False both when it
// could not be written and when it is open for reading at this moment.
bool try_apply_settings(Core& c);

}  // namespace fluvert
