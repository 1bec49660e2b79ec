// The [phases] section of fluvert.ini: whether the run phases are on (the
// Tunes menu's check mark, written back when the operator changes it) and
// the figures they work with.
//
//   [phases]
//   enabled = on          ; off by default
//   heat_until = 75.0     ; degrees: heating ends above this ...
//   stall_minutes = 5     ; ... or when the rows have not risen for this long
//   hold_minutes = 20     ; working on itself: the rows hold this long ...
//   band = 0.05           ; ... within plus or minus this many degrees
//   delta = 0.10          ; the learned threshold, this far above (hundredths)
//   bound = 1.5           ; the pressure correction goes no further
//   max_step = 3          ; hPa a minute: a reading that moves more is a fault
#pragma once

#include <string>

#include "settings/ini_file.h"
#include "state/core.h"

namespace fluvert {

inline constexpr const char* kPhasesSection = "phases";

// The settings the section gives. Throws a ControlError naming the file and
// the key of a value that cannot be used, before anything runs on it.
PhaseSettings read_phase_settings(const IniFile& ini, const std::string& path);

// Reads fluvert.ini into the core (a missing file leaves the defaults) and
// remembers where it is, so the check mark can be written back.
void load_phase_settings(Core& c, const std::string& ini_path);

// fluvert.ini beside the settings file, unless the core was told another.
std::string phases_ini_path(const Core& c);

}  // namespace fluvert
