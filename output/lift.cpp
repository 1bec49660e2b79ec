// Placeholder: to be built.
#include "output/lift.h"

namespace fluvert {

void lift_up(Core&) {}
void lift_down(Core&) {}
void Timer5_tick(Core&) {}
void Timer6_tick(Core&) {}

}  // namespace fluvert
