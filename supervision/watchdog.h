// The logger watchdog: stale readings, the restart of TempKeeper and the stop.
#pragma once

#include "state/core.h"

namespace fluvert {

inline constexpr const char* kLoggerStaleReason = "В логе темп-кипера не меняется время показаний";

// Right after the tick's log read: counts the tick as a stale reading
// (the time stamp did not move, or a row reads 0) or a fresh one, then
// remembers this tick's time stamp for the next.
void staleness_bookkeeping(Core& c);

// First check of the supervision: with Ch_log checked, a count above the
// allowance restarts TempKeeper once and stops the system the next time.
SupervisionResult watchdog_decision(Core& c);

}  // namespace fluvert
