// Which pin drives which piece of equipment, as the settings file assigns
// them, and what a port byte then asks of the column.
#pragma once

#include <cstdint>
#include <string>

#include "sim/column_model.h"

namespace fluvert::sim {

// One bit per connector pin for every role: bit k is data bit k, pin k+2.
// A role with several pins is active while any of them is high.
struct PinRoles {
  std::uint8_t valve_open = 0;   // ps
  std::uint8_t valve_close = 0;  // pf
  std::uint8_t system_stop = 0;  // ss: high switches the heater off
  std::uint8_t lift_up = 0;      // lu
  std::uint8_t lift_down = 0;    // ld
  std::uint8_t coil = 0;         // zm
  std::uint8_t run_signal = 0;   // puls
  friend bool operator==(const PinRoles&, const PinRoles&) = default;
};

// Reads the pin menus from the text of a settings file (lines 7 to 62, eight
// truth lines per role). Returns false, and leaves roles alone, when the file
// is too short to hold them. A line that is neither a truth word nor a
// number counts as unchecked.
bool read_pin_roles(const std::string& settings_text, PinRoles& roles);

// The equipment's inputs for a port byte.
Inputs inputs_for(std::uint8_t byte, const PinRoles& roles, bool water_supply);

}  // namespace fluvert::sim
