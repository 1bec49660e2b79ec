// The parameters panel and the change handlers of the thresholds, hot and Interval.
#pragma once

#include "control/core.h"

namespace fluvert {

void V_change(Core& c, int i);
void Interval_change(Core& c);
void hot_change(Core& c);

}  // namespace fluvert
