// The menus that give each output role its connector pin (item i = pin i+1,
// register element i-1). Every click saves the settings and runs the whole
// load routine, which closes the valve and raises the system-stop pin.
#pragma once

#include "state/core.h"

namespace fluvert {

void ps_click(Core& c, int i);    // valve-open pin
void pf_click(Core& c, int i);    // valve-close pin
void ss_click(Core& c, int i);    // system-stop pin
void lu_click(Core& c, int i);    // lift-up pin
void ld_click(Core& c, int i);    // lift-down pin
void zm_click(Core& c, int i);    // coil-cooling pin
void puls_click(Core& c, int i);  // run-signal pin; the clicked pin is lowered

}  // namespace fluvert
