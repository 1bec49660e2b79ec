// Placeholder: to be built.
#include "control/process_start.h"

namespace fluvert {

void SystemProcessStarter::start(const std::string&) {}

}  // namespace fluvert
