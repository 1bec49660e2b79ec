// Placeholder: to be built.
#include "takeoff/steam.h"

namespace fluvert {

BlockResult steam_takeoff(Core&) { return BlockResult::Continue; }
void stability_step(Core&) {}
void Timer3_tick(Core&) {}
void Timer4_tick(Core&) {}

}  // namespace fluvert
