// The logger watchdog: stale readings, the restart of TempKeeper and the stop.
#pragma once

#include <string>
#include <vector>

#include "state/core.h"

namespace fluvert {

inline constexpr const char* kLoggerStaleReason = "В логе темп-кипера не меняется время показаний";

// Right after a log read that worked: counts the tick as a stale reading
// (the time stamp did not move, or a row reads 0) or a fresh one, then
// remembers this tick's time stamp for the next. A count that is no number
// is left for the decision, which shows it; nothing here throws.
void staleness_bookkeeping(Core& c);

// The bookkeeping of a tick whose log read failed (no file, no access, no
// whole line, a read error): a stale reading like a frozen time stamp, so a
// log that cannot be read leads to the same restart and stop on the same
// ticks. The error is kept for the stop's text.
void failed_read_bookkeeping(Core& c, const std::string& error);

// First check of the supervision: with Ch_log checked, a count above the
// allowance restarts TempKeeper once and stops the system the next time.
// A count that is no number, or a TempKeeper that cannot be started, goes
// into `errors` and the supervision goes on with its safety checks.
SupervisionResult watchdog_decision(Core& c, std::vector<std::string>& errors);
// The same, showing the errors behind News at the end.
SupervisionResult watchdog_decision(Core& c);

}  // namespace fluvert
