// Hands the status snapshot to every observer and the byte of the pin
// register to every further output, each behind its own trap.
#pragma once

#include <cstdint>
#include <string>

#include "state/core.h"

namespace fluvert {

// After every event: takes the snapshot once and hands it to each observer;
// gathers what the outputs have to say. An observer that throws is shown in
// News and the journal once, until it has worked again.
void publish_status(Core& c);

// Every byte the port is handed goes to the trace and to each output.
void hand_to_outputs(Core& c, std::uint8_t byte);

// Puts a front end's or an output's message on a line of its own behind
// what News shows, and into the journal.
void plugin_message(Core& c, const std::string& kind, const std::string& text);

}  // namespace fluvert
