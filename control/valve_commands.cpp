// Placeholder: to be built.
#include "control/valve_commands.h"

namespace fluvert {

void Start_click(Core&) {}
void stp_click(Core&) {}
void Auto_click(Core&) {}

}  // namespace fluvert
