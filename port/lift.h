// The lift: a pin raised for distance x lift_speed ms, no end switch.
#pragma once

#include "state/core.h"

namespace fluvert {

void lift_up(Core& c);
void lift_down(Core& c);
void Timer5_tick(Core& c);
void Timer6_tick(Core& c);

}  // namespace fluvert
