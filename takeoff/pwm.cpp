// Placeholder: to be built.
#include "takeoff/pwm.h"

namespace fluvert {

void pwm_takeoff(Core&) {}
void Timer8_tick(Core&) {}
void Timer9_tick(Core&) {}

}  // namespace fluvert
