// The take-off mode menu (liquid, steam, PWM) and the control-target menu.
#pragma once

#include "state/core.h"

namespace fluvert {

void liquid_click(Core& c);
void par_click(Core& c);
void SHIM_click(Core& c);
// i = 1 condenser, 2 packing, 3 both.
void opstop_click(Core& c, int i);

}  // namespace fluvert
