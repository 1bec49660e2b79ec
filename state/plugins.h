// The two plug-in points of the core. An observer receives the status
// snapshot after every event; an output receives every byte the pin register
// hands to the port. Neither may block the tick or end it: an observer or an
// output that throws is reported once in News and the journal, and the tick
// goes on. Both are called on the event thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/status.h"

namespace fluvert {

class StatusObserver {
 public:
  virtual ~StatusObserver() = default;
  // A short name for the operator ("MQTT", "веб-страница") used when it fails.
  virtual std::string observer_name() const = 0;
  virtual void status_changed(const Status& status) = 0;
  // What of the snapshot it reads. When every observer reads only the run's
  // part, the rows, the pins and News are not gathered after each event.
  virtual StatusParts parts() const { return StatusParts::All; }
};

class Output {
 public:
  virtual ~Output() = default;
  virtual std::string output_name() const = 0;
  // The byte the port has just been handed (bit k is connector pin k + 2).
  // Returns at once: an output on a bus or a network hands it to its worker.
  virtual void write(std::uint8_t byte) = 0;
  // What the output has to tell the operator since the last call (a failure,
  // a recovery), each message once, in its own words. Called on the event
  // thread after every write and after every event; a worker thread gathers
  // its messages under a lock of its own.
  virtual std::vector<std::string> take_messages() { return {}; }
  // A fault that stands while it lasts (a relay board that does not answer),
  // in the operator's words, shown for as long as it lasts; empty while the
  // output works. Read on the event thread whenever a snapshot is taken.
  virtual std::string standing_fault() const { return {}; }
  // Not one byte has reached the relays since the program started: a system
  // started now would run with an actuator that may be dead.
  virtual bool never_carried() const { return false; }
};

}  // namespace fluvert
