// Placeholder: to be built.
#include "settings/parameters_panel.h"

namespace fluvert {

void V_change(Core&, int) {}
void Interval_change(Core&) {}
void hot_change(Core&) {}

}  // namespace fluvert
