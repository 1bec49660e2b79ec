// Steam take-off: cooling pulses with a lengthened or shortened delay.
#pragma once

#include "control/core.h"

namespace fluvert {

BlockResult steam_takeoff(Core& c);
// Passed by every tick that reaches it, whatever the mode.
void stability_step(Core& c);
void Timer3_tick(Core& c);
void Timer4_tick(Core& c);

}  // namespace fluvert
