// The safety checks at the end of every tick.
#pragma once

#include "control/core.h"

namespace fluvert {

SupervisionResult safety_checks(Core& c);

}  // namespace fluvert
