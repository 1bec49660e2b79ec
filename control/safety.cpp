// Placeholder: to be built.
#include "control/safety.h"

namespace fluvert {

SupervisionResult safety_checks(Core&) { return SupervisionResult::Done; }

}  // namespace fluvert
