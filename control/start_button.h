// System start: reloads the settings, starts the tick and lowers every pin.
#pragma once

#include "state/core.h"

namespace fluvert {

void Start_sys_button_click(Core& c);

// The relay outputs that have not carried one byte since the program started,
// as a question for the operator; empty when every output has. A system
// started then may run with its only actuator dead: the window asks first,
// a remote start is refused with this text.
std::string unproven_outputs_question(const Core& c);

}  // namespace fluvert
