// Starts TempKeeper again: Path is split into the program and its arguments
// (command_split.h), the program started with no shell in between,
// minimized, without waiting and without keeping its process.
#pragma once

#include <string>

#include "state/seams.h"

namespace fluvert {

class SystemProcessStarter : public ProcessStarter {
 public:
  // The program runs in its own folder, where it finds its own files. A path
  // that cannot be started throws a ControlError that names it and the reason.
  void start(const std::string& program_path) override;
};

// The operator-facing description of a start that failed.
inline std::string start_failure(const std::string& program_path, const std::string& reason) {
  return "Не удалось запустить ТемпКипер: " + program_path + ": " + reason;
}

}  // namespace fluvert
