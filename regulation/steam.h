// Steam take-off: cooling pulses of voda_vkl ms with a cooling delay time3
// between them, shortened above threshold and lengthened below it. Timer3
// ends the delay (in rounds of at most one minute) and starts a pulse,
// Timer4 ends the pulse.
#pragma once

#include "state/core.h"

namespace fluvert {

inline constexpr double kMinuteMs = 60000;

BlockResult steam_takeoff(Core& c);
// Passed by every tick that reaches it, whatever the mode.
void stability_step(Core& c);
void Timer3_tick(Core& c);
void Timer4_tick(Core& c);

// Sets Timer3 for a delay of delay_ms: a first part of at most one minute,
// the whole minutes after it counted in cooling_delay_count.
void arm_cooling_delay(Core& c, double delay_ms);
// Enables Timer3. A delay that rounds to 0 ms would never end (a timer of
// 0 ms never fires) and would hold steam take-off, so it ends at once.
void start_cooling_delay(Core& c);

}  // namespace fluvert
