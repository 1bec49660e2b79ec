// Start-up: the load routine that reads or creates the settings and resets the working fields.
#pragma once

#include "state/core.h"

namespace fluvert {

void load_settings(Core& c);

// The apply and the reload that the tank and cooler sensor menus and the pin
// menus run. A failed write is not hidden by the reload's own text: the
// warning stays in News behind it and with the load report.
void apply_and_reload(Core& c);

}  // namespace fluvert
