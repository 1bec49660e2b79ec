// What the core's timers and bars run: each Timer<n> fires its Timer<n>_tick,
// each bar its change handler. Whoever builds a Core binds them once, right
// after construction.
#pragma once

#include "state/core.h"

namespace fluvert {

void bind_handlers(Core& c);

}  // namespace fluvert
