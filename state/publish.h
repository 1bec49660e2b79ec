// Hands the status snapshot to every observer and the byte of the pin
// register to every further output, each behind its own trap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "state/core.h"

namespace fluvert {

// After every event: takes the snapshot once and hands it to each observer;
// gathers what the outputs have to say. An observer that throws is shown in
// News and the journal once, until it has worked again.
void publish_status(Core& c);

// Runs one event's handler on the event thread: an error that escapes it is
// shown in News and noted, then the snapshot goes to the observers. The
// window runs every click and timer event through it.
void run_event(Core& c, const std::function<void()>& handler);

// Every byte the port is handed goes to each output, the port trace first.
void hand_to_outputs(Core& c, std::uint8_t byte);

// Puts a front end's or an output's message on a line of its own behind
// what News shows, and into the journal.
void plugin_message(Core& c, const std::string& kind, const std::string& text);

}  // namespace fluvert
