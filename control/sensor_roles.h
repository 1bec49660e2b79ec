// The menus that give each sensor role its column of TempKeeper's log.
#pragma once

#include "state/core.h"

namespace fluvert {

// Reflux condenser and packing: exactly one sensor each (n = 1..5).
void da_click(Core& c, int n);
void na_click(Core& c, int n);
// Tank and cooler output: at most one sensor; clicking the checked item
// leaves the role without one, which greys its row at the reload.
void kub_click(Core& c, int n);
void kul_click(Core& c, int n);

}  // namespace fluvert
