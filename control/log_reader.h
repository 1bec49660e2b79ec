// TempKeeper's log: the last complete line, the four rows, the read-error test and the colouring of rows 1 and 2.
#pragma once

#include "control/core.h"

namespace fluvert {

void log_read(Core& c);
bool temperature_read_error(const Core& c);
// A row's temperature: its caption read with the leading-number conversion.
double row_value(const ControlState& s, int row);
void threshold_colouring(Core& c);

}  // namespace fluvert
