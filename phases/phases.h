// The run phases and the learned set point. With the phases on, a run
// begins with heating ("Разгон": the take-off held until the governing rows
// pass a set temperature or stop rising) and working on itself ("Работа на
// себя": held until they have stayed within a band for a set time); then the
// stable temperature of each governing row is learned and its threshold set
// that plus a delta, through the apply routine, and the take-off goes on as
// the chosen mode has it. With a barometer, learned thresholds follow the
// air pressure. With the phases off and nothing learned, nothing here acts.
#pragma once

#include "state/core.h"

namespace fluvert {

// The tick's step after the threshold colouring, before the take-off
// blocks. True: the phases hold the take-off this tick (the valve on the
// mode's safe side, News says why); the blocks are skipped, the supervision
// runs. It holds only under automatic control with every governing row
// reading: the operator's commands and the blocks' own handling of a failed
// reading come first.
bool run_phases_step(Core& c);

// "Запомнить температуру": learns the governing rows' temperature now (the
// mean of their last readings) and sets their thresholds.
void remember_click(Core& c);

// The Tunes menu's check mark: turns the phases on or off and keeps the
// choice in fluvert.ini. Turned on while the system runs, the phases begin
// with heating at once.
void phases_click(Core& c);

}  // namespace fluvert
