// The Timer1 control tick and the activity indicator.
#pragma once

#include <cstddef>

#include "state/core.h"

namespace fluvert {

inline constexpr Rgb kActivityRed{255, 0, 0};
// The caption creeps eleven spaces to the right 400 ms after every tick.
inline constexpr const char* kCaptionCreep = "           ";
// The creep stops growing after a hundred ticks without a valve switch: no
// title bar shows more, and a ten-hour run must not grow the caption without
// end.
inline constexpr std::size_t kMaxCaptionLead = 1100;

void Timer1_tick(Core& c);
void Timer2_tick(Core& c);

// The tick's run signal, right after the activity indicator: raises the
// run-signal pins and starts the pulse or writes the port.
void run_signal_kick(Core& c);
// The tick's last part, after the take-off block: the watchdog decision, then
// the safety checks.
SupervisionResult supervision(Core& c);

}  // namespace fluvert
