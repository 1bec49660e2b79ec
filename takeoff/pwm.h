// PWM take-off: the valve open for a rate-controlled share of every cycle.
#pragma once

#include "control/core.h"

namespace fluvert {

void pwm_takeoff(Core& c);
void Timer8_tick(Core& c);
void Timer9_tick(Core& c);

}  // namespace fluvert
