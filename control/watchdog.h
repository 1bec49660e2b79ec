// The logger watchdog: stale readings, the restart of TempKeeper and the stop.
#pragma once

#include "control/core.h"

namespace fluvert {

void staleness_bookkeeping(Core& c);
SupervisionResult watchdog_decision(Core& c);

}  // namespace fluvert
