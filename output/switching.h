// Take-off valve, coil cooling and the end of a run-signal pulse.
#pragma once

#include "control/core.h"

namespace fluvert {

void vkl(Core& c);
void otkl(Core& c);
void vkl2(Core& c);
void otkl2(Core& c);
void Timer7_tick(Core& c);

}  // namespace fluvert
