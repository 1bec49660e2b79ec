// The operator when there is no window (fluvert --headless): nobody can close
// a modal box, so a message goes where the operator will see it instead and
// the handler goes on at once, as it does once a box has been closed.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "state/core.h"
#include "state/seams.h"

namespace fluvert {

class HeadlessOperator : public Operator {
 public:
  // A message that comes again within this time is not written to the
  // error stream again; News and the journal still have every one.
  static constexpr long long kRepeatQuietMs = 60 * 1000;

  // err is where whoever looks after the computer reads (standard error,
  // which a service manager keeps in its log).
  explicit HeadlessOperator(std::ostream& err) : err_(err) {}
  // The core is made after its operator; it is handed over once it exists.
  void attach(Core& c) { c_ = &c; }

  // Writes the text to the error stream and returns at once; News gets it
  // when the event is over (end_of_event).
  void message(const std::string& text) override;
  // There is no window to keep on top.
  void keep_on_top() override {}
  void diagnose(const std::string& text) override;

  // Puts the event's messages behind what its handlers left in News, where
  // the operator reads them after the event as after a closed box.
  void end_of_event();

 private:
  void write_err(const std::string& text);

  std::ostream& err_;
  Core* c_ = nullptr;
  std::string last_text_;
  long long last_written_ms_ = 0;
  int repeats_ = 0;
  std::vector<std::string> pending_;
};

// Runs one event as the program without a window runs it: the core's
// run_event, with the operator's messages behind News before the snapshot.
void run_headless_event(Core& c, HeadlessOperator& op, const std::function<void()>& handler);

}  // namespace fluvert
