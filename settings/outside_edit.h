// The settings re-read of every tick: another program may hand over new settings.
#pragma once

#include "control/core.h"

namespace fluvert {

void settings_reread(Core& c);

}  // namespace fluvert
