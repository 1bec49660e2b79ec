// The barometer's part of the tick: one reading, checked; and the learned
// thresholds moved with the pressure.
#pragma once

#include "state/core.h"

namespace fluvert {

// Plausible air pressure at any place a column stands, hPa.
inline constexpr double kLowestHpa = 800;
inline constexpr double kHighestHpa = 1100;

// Reads the barometer. A reading that fails, lies outside 800..1100 hPa or
// moves more than max_step hPa against the last good one within a minute
// stops the correction for the run: the thresholds stay as they are, and
// News and the journal say so once. It never stops the column. A good
// reading moves each learned threshold to learned + delta + the change of
// the boiling point since learning, bounded, once it moves by a whole tenth.
void pressure_step(Core& c);

}  // namespace fluvert
