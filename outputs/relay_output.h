// An output of the pin register that drives relays: a board keeps the last
// state it was given when the PC goes away, so a normal exit switches every
// relay off first.
#pragma once

#include <functional>
#include <string>

#include "state/plugins.h"

namespace fluvert::outputs {

class RelayOutput : public Output {
 public:
  // Writes all off and waits for it to be carried, at most a bound the output
  // states; called once, at the program's end, after the last write. Returns
  // empty when every relay is off, else what is left on and why ("host:502
  // unit 1 (Connection refused)").
  virtual std::string all_off_and_close() = 0;
  // An output whose worker finds something to tell between events (a board
  // gone while the system is stopped and nothing else happens) calls wake,
  // from its own thread, so that the event thread takes the message soon.
  virtual void set_wake(std::function<void()> wake) { (void)wake; }
};

}  // namespace fluvert::outputs
