// The logger watchdog: stale readings, the restart of TempKeeper and the stop.
#pragma once

#include <string>
#include <vector>

#include "state/core.h"

namespace fluvert {

inline constexpr const char* kLoggerStaleReason = "В логе темп-кипера не меняется время показаний";

// Right after the tick's log read: counts the tick as a stale reading
// (the time stamp did not move, or a row reads 0) or a fresh one, then
// remembers this tick's time stamp for the next. A count that is no number
// is left for the decision, which shows it; nothing here throws.
void staleness_bookkeeping(Core& c);

// First check of the supervision: with Ch_log checked, a count above the
// allowance restarts TempKeeper once and stops the system the next time.
// A count that is no number, or a TempKeeper that cannot be started, goes
// into `errors` and the supervision goes on with its safety checks.
SupervisionResult watchdog_decision(Core& c, std::vector<std::string>& errors);
// The same, showing the errors behind News at the end.
SupervisionResult watchdog_decision(Core& c);

}  // namespace fluvert
