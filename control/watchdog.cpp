// Placeholder: to be built.
#include "control/watchdog.h"

namespace fluvert {

void staleness_bookkeeping(Core&) {}
SupervisionResult watchdog_decision(Core&) { return SupervisionResult::Done; }

}  // namespace fluvert
