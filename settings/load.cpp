// Placeholder: to be built.
#include "settings/load.h"

namespace fluvert {

void load_settings(Core&) {}

}  // namespace fluvert
