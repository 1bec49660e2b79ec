// The relay outputs the program drives, built from their --output values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outputs/gpio_calls.h"
#include "outputs/relay_output.h"

namespace fluvert::outputs {

using RelayOutputs = std::vector<std::unique_ptr<RelayOutput>>;

// Throws a ControlError for a value that cannot be understood or an output
// that cannot be had at start (a GPIO line held elsewhere). A Modbus board
// that does not answer yet is no error: it is tried again while the program
// runs, and News says so.
RelayOutputs make_outputs(const std::vector<std::string>& values,
                          GpioCalls& gpio = libgpiod_calls());

// Every output switches all its relays off, all at once, so that the exit
// waits for the slowest board alone. Returns a "Реле не выключены: ..."
// message for each output that could not.
std::vector<std::string> all_off_and_close(RelayOutputs& outputs);

}  // namespace fluvert::outputs
