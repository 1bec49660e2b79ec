// System start: reloads the settings, starts the tick and lowers every pin.
#pragma once

#include "state/core.h"

namespace fluvert {

void Start_sys_button_click(Core& c);

}  // namespace fluvert
