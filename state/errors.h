// A run-time error that carries the description the operator reads in News.
// The control tick's one trap catches it; nothing else catches broadly.
#pragma once

#include <stdexcept>
#include <string>

namespace fluvert {

class ControlError : public std::runtime_error {
 public:
  explicit ControlError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace fluvert
