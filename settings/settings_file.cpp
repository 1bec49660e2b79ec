// Placeholder: to be built.
#include "settings/settings_file.h"

namespace fluvert {

void apply_settings(Core&) {}

}  // namespace fluvert
