// Starts TempKeeper again: the program is started by its path, with no shell
// in between, minimized, without waiting and without keeping its process.
#pragma once

#include "control/seams.h"

namespace fluvert {

class SystemProcessStarter : public ProcessStarter {
 public:
  void start(const std::string& program_path) override;
};

}  // namespace fluvert
