// Placeholder: to be built.
#include "control/liquid.h"

namespace fluvert {

BlockResult liquid_takeoff(Core&) { return BlockResult::Continue; }

}  // namespace fluvert
