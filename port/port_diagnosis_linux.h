// What keeps the two Linux port writers from the port, in Linux terms and
// with what mends it. The port messages name only the writers; this goes to
// the journal and to standard error once per start.
#pragma once

#include <string>

namespace fluvert {

enum class PpdevStep { Open, Claim, Write };

// The device could not be opened, claimed or written; err is the errno.
std::string ppdev_diagnosis(const std::string& device, PpdevStep step, int err);
// ioperm refused the address (err is the errno); err 0: no port I/O on this
// processor at all.
std::string direct_io_diagnosis(int err);

}  // namespace fluvert
