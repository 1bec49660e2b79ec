// Makes a stop heard and every stop seen coming: from each status snapshot
// it takes the running countdowns (which limit, how many ticks and seconds
// are left) for the window's strip, plays one short tone when a countdown
// starts, and sounds the alarm when the system stops for any reason but the
// operator's own stop button, until the operator acknowledges it with a click.
// The tank limit is the normal end of a run, not a fault: it gets a chime,
// once, and the run's summary instead of the alarm.
#pragma once

#include <string>
#include <vector>

#include "state/plugins.h"
#include "window/alarm_sound.h"

namespace fluvert::window {

class Annunciator : public StatusObserver {
 public:
  explicit Annunciator(AlarmSound& sound) : sound_(sound) {}

  std::string observer_name() const override { return "сигнализация"; }
  void status_changed(const Status& st) override;
  StatusParts parts() const override { return StatusParts::Run; }

  // The operator has clicked: the alarm falls silent, its line goes.
  void acknowledge();
  bool alarm_on() const { return alarm_on_; }
  bool counting() const { return !countdowns_.empty(); }
  // The strip's lines, LF between them: the stop while its alarm sounds (and
  // what to check), or the normal end with its summary, every relay output
  // that fails, then every running countdown. Empty when there is nothing
  // to show.
  const std::string& text() const { return text_; }
  // The status line, always shown: running or stopped, the run's time since
  // "Старт системы" and the age of the last reading, or the stop and what
  // to check.
  const std::string& status_line() const { return status_line_; }

 private:
  void compose();

  AlarmSound& sound_;
  bool was_running_ = false;
  long long seen_stop_ms_ = -1;
  bool alarm_on_ = false;
  std::string alarm_line_;
  std::string end_line_;  // the normal end and its summary, until the next start
  std::vector<std::string> ids_;          // of the countdowns of the last snapshot
  std::vector<std::string> countdowns_;   // their lines
  std::vector<std::string> phase_lines_;  // the run phase and the air pressure
  std::vector<std::string> faults_;       // the failing relay outputs
  std::string text_;
  std::string status_line_;
};

// The status line of a snapshot, as status_line() shows it.
std::string status_line_text(const Status& st);

}  // namespace fluvert::window
