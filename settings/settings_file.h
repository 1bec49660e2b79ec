// mytunes.log: 110 positional lines, rewritten whole by every apply.
#pragma once

#include "control/core.h"

namespace fluvert {

void apply_settings(Core& c);

}  // namespace fluvert
