// Placeholder: to be built.
#include "control/log_reader.h"

namespace fluvert {

void log_read(Core&) {}
bool temperature_read_error(const Core&) { return false; }
double row_value(const ControlState&, int) { return 0; }
void threshold_colouring(Core&) {}

}  // namespace fluvert
