// The settings re-read of every tick: another program may hand over new settings.
#pragma once

#include "state/core.h"

namespace fluvert {

// A file that cannot be read at this moment, or whose first line is missing
// or not a number, is passed over without a word and changes no field: it is
// most often a file that another program is rewriting, and a later tick takes
// the edit up once the file carries its flag again.
void settings_reread(Core& c);

}  // namespace fluvert
