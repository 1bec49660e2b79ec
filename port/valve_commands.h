// The Work menu: open, close or automatic valve.
#pragma once

#include "state/core.h"

namespace fluvert {

void Start_click(Core& c);
void stp_click(Core& c);
void Auto_click(Core& c);

}  // namespace fluvert
