// The safety checks at the end of every tick: overheat countdown, tank limit,
// coil cooling, cooler overheat and the emergency limit of every row.
#pragma once

#include "state/core.h"

namespace fluvert {

inline constexpr const char* kOverheatReason = "Перегрев";
inline constexpr const char* kTankLimitReason = "Достигнут предел температуры бака";
inline constexpr const char* kCoolerOverheatReason = "Перегрев холодильника";
// Followed by CR LF and the name of the row.
inline constexpr const char* kEmergencyReason = "Аварийный перегрев";

// Runs after the watchdog has let the tick go on. Switches the coil cooling
// on every pass that is not stopped before it; every limit reached sets
// stop_reason and calls system_stop.
SupervisionResult safety_checks(Core& c);

}  // namespace fluvert
