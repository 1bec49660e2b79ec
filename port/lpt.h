// Packs the pin register into one byte and writes it to the port.
#pragma once

#include "state/core.h"

namespace fluvert {

void LPT_set(Core& c);

}  // namespace fluvert
