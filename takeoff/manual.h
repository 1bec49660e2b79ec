// Manual take-off adjustment: the take-off buttons, the manual rate and the tolerance.
#pragma once

#include "control/core.h"

namespace fluvert {

void dopusk_change(Core& c);
void manual_otb_change(Core& c);

}  // namespace fluvert
