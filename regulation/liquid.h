// Liquid take-off: valve fully open or closed, lift up or down.
#pragma once

#include "state/core.h"

namespace fluvert {

BlockResult liquid_takeoff(Core& c);

}  // namespace fluvert
