// PWM take-off: the valve open for a rate-controlled share of every cycle.
// The rate otb is in thousandths of a percent, 0..100000; the cycle is the
// control cycle itself, closed phase (Timer8) first, then open phase (Timer9).
#pragma once

#include "state/core.h"

namespace fluvert {

inline constexpr double kFullRate = 100000;

void pwm_takeoff(Core& c);
void Timer8_tick(Core& c);
void Timer9_tick(Core& c);

// Splits the coming cycle by the rate in otb and starts the closed phase.
void arm_phases(Core& c);
void stop_phases(Core& c);

}  // namespace fluvert
