// The safety checks at the end of every tick: overheat countdown, tank limit,
// coil cooling, cooler overheat and the emergency limit of every row.
#pragma once

#include <string>
#include <vector>

#include "state/core.h"

namespace fluvert {

inline constexpr const char* kOverheatReason = "Перегрев";
inline constexpr const char* kTankLimitReason = "Достигнут предел температуры бака";
inline constexpr const char* kCoolerOverheatReason = "Перегрев холодильника";
// Followed by CR LF and the name of the row.
inline constexpr const char* kEmergencyReason = "Аварийный перегрев";

// Every stop of the supervision: stop_reason := the reason, then system_stop.
// In a tick whose log read failed, the read error follows the reason as its
// own line: the limit was judged on older readings, and the operator must see
// why they are old.
SupervisionResult supervision_stop(Core& c, const std::string& reason);

// Runs after the watchdog has let the tick go on. Switches the coil cooling
// on every pass that is not stopped before it; every limit reached sets
// stop_reason and calls system_stop, and the first stop ends the pass (only
// the emergency check stops once per row). Every check is made on every pass
// whatever an earlier count holds: a count that is no number is taken as not
// reached, its error goes into `errors`, and the count starts again from its
// default. Throws nothing of its own.
SupervisionResult safety_checks(Core& c, std::vector<std::string>& errors);
// The same, showing the errors behind News (and a stop's text) at the end.
SupervisionResult safety_checks(Core& c);

}  // namespace fluvert
