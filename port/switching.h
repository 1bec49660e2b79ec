// Take-off valve, coil cooling and the end of a run-signal pulse.
#pragma once

#include "state/core.h"

namespace fluvert {

// Sets the register element of every checked item of a pin role to level
// ("0" or "1"); true when one of them really changed.
bool set_role_pins(ControlState& s, const Marks<8>& role, const char* level);

void vkl(Core& c);
void otkl(Core& c);
void vkl2(Core& c);
void otkl2(Core& c);
void Timer7_tick(Core& c);

}  // namespace fluvert
