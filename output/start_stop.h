// System start, stop button and the stop every safety limit ends in.
#pragma once

#include "control/core.h"

namespace fluvert {

void Start_sys_button_click(Core& c);
void Stop_sys_button_click(Core& c);
void system_stop(Core& c);

}  // namespace fluvert
