// The small interfaces through which the core reaches the world. Each has a
// real implementation in the program and a fake in the tests.
#pragma once

#include <cstdint>
#include <string>

namespace fluvert {

// The operator: modal message boxes and the keep-on-top request.
class Operator {
 public:
  virtual ~Operator() = default;
  // Shows a modal message box with an OK button and the program's title; returns
  // when the operator has closed it.
  virtual void message(const std::string& text) = 0;
  // Asks a question with Yes and No; true for Yes. Where nobody can answer
  // (no window), the answer is No.
  virtual bool confirm(const std::string& text) {
    (void)text;
    return false;
  }
  // Keeps the window above all other windows.
  virtual void keep_on_top() = 0;
  // A note for whoever looks after the computer, beside the window and its
  // messages (the program writes it to standard error).
  virtual void diagnose(const std::string& text) { (void)text; }
};

// Starts an outside program by its path, minimized, without waiting for it.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Throws a ControlError with the operator-facing description when the
  // program cannot be started.
  virtual void start(const std::string& program_path) = 0;
};

}  // namespace fluvert
