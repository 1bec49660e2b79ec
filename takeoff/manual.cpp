// Placeholder: to be built.
#include "takeoff/manual.h"

namespace fluvert {

void dopusk_change(Core&) {}
void manual_otb_change(Core&) {}

}  // namespace fluvert
