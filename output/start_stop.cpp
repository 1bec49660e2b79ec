// Placeholder: to be built.
#include "output/start_stop.h"

namespace fluvert {

void Start_sys_button_click(Core&) {}
void Stop_sys_button_click(Core&) {}
void system_stop(Core&) {}

}  // namespace fluvert
