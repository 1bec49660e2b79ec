// Placeholder: to be built.
#include "settings/outside_edit.h"

namespace fluvert {

void settings_reread(Core&) {}

}  // namespace fluvert
