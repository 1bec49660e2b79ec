#include "window/annunciator.h"

#include <algorithm>

#include "port/start_stop.h"

namespace fluvert::window {

namespace {

const char* const kStopped = "СИСТЕМА ОСТАНОВЛЕНА: ";
const char* const kClickToSilence = " (щелчок в окне выключает сигнал)";

std::string one_line(std::string text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\r') continue;
    out += ch == '\n' ? ' ' : ch;
  }
  return out;
}

}  // namespace

void Annunciator::status_changed(const Status& st) {
  // A stop is new when the system was running before, or when another stop
  // came while it stood (the remote stop of a front end).
  const bool new_stop =
      !st.running && st.stopped_at_ms >= 0 && (was_running_ || st.stopped_at_ms != seen_stop_ms_);
  was_running_ = st.running;
  if (new_stop) {
    seen_stop_ms_ = st.stopped_at_ms;
    if (st.stop_reason != kStoppedByUser) {
      alarm_on_ = true;
      alarm_line_ = kStopped + one_line(st.stop_reason) + kClickToSilence;
      sound_.start_alarm();
    }
  }

  std::vector<std::string> ids;
  countdowns_.clear();
  bool started = false;
  for (const Countdown& d : st.countdowns) {
    ids.push_back(d.id);
    countdowns_.push_back(d.text);
    started |= std::find(ids_.begin(), ids_.end(), d.id) == ids_.end();
  }
  ids_ = std::move(ids);
  faults_ = st.output_faults;
  if (started && !alarm_on_) sound_.tone();
  compose();
}

void Annunciator::acknowledge() {
  if (!alarm_on_) return;
  alarm_on_ = false;
  sound_.stop_alarm();
  compose();
}

void Annunciator::compose() {
  text_.clear();
  if (alarm_on_) text_ = alarm_line_;
  for (const std::string& line : faults_) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
  }
  for (const std::string& line : countdowns_) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
  }
}

}  // namespace fluvert::window
