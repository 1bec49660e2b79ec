// Start-up: the load routine that reads or creates the settings and resets the working fields.
#pragma once

#include "state/core.h"

namespace fluvert {

void load_settings(Core& c);

}  // namespace fluvert
