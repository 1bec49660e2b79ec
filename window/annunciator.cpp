#include "window/annunciator.h"

#include <algorithm>
#include <cstdio>

#include "port/start_stop.h"
#include "supervision/safety.h"
#include "supervision/watchdog.h"

namespace fluvert::window {

namespace {

const char* const kStopped = "СИСТЕМА ОСТАНОВЛЕНА: ";
const char* const kClickToSilence = " (щелчок в окне выключает сигнал)";
const char* const kEnded = "ПРОГОН ОКОНЧЕН: ";
const char* const kCheck = "Проверьте: ";

// What the operator looks at first after a stop for this reason.
std::string what_to_check(const std::string& reason) {
  struct Hint {
    const char* reason;
    const char* check;
  };
  static const Hint hints[] = {
      {kCoolerOverheatReason, "воду охлаждения холодильника и клапан змеевика"},
      {kOverheatReason, "воду дефлегматора и мощность нагрева"},
      {kEmergencyReason, "названный датчик и уровень в кубе"},
      {kLoggerStaleReason, "логгер температур и путь его лога (меню File)"},
      {"Датчик ", "этот датчик и его провод"},
      {kStoppedRemotely, "кто остановил с телефона или по MQTT"},
  };
  for (const Hint& h : hints)
    if (reason.starts_with(h.reason)) return std::string(kCheck) + h.check;
  return {};
}

std::string one_line(std::string text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\r') continue;
    out += ch == '\n' ? ' ' : ch;
  }
  return out;
}

// Hours, then minutes and seconds of two digits: "1:02:03". Put together by
// hand, as it is on every status line, twice a tick.
void put_clock(std::string& out, long long ms) {
  const long long s = ms / 1000;
  if (s < 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    out += buf;
    return;
  }
  out += std::to_string(s / 3600);
  const auto two = [&out](long long v) {
    out += ':';
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  };
  two(s / 60 % 60);
  two(s % 60);
}

}  // namespace

std::string status_line_text(const Status& st) {
  std::string line;
  line.reserve(96);
  if (st.running) {
    line = "Работает";
    if (st.run_started_ms >= 0) {
      line += ", прогон ";
      put_clock(line, st.run_elapsed_ms);
    }
  } else {
    line = "Остановлена";
    if (!st.stop_reason.empty()) line += ": " + one_line(st.stop_reason);
    if (st.run_started_ms >= 0 && st.stopped_at_ms >= 0) {
      line += ", прогон ";
      put_clock(line, st.run_elapsed_ms);
    }
  }
  if (st.reading_age_ms >= 0) {
    // Whole seconds: the age of a sound log stays below the tick period.
    line += ", показание ";
    line += std::to_string(st.reading_age_ms / 1000);
    line += " с назад";
    if (st.reading_age_ms > 2000LL * st.tick_period_s) line += " (устарело)";
  }
  return line;
}

void Annunciator::status_changed(const Status& st) {
  status_line_ = status_line_text(st);
  // A stop is new when the system was running before, or when another stop
  // came while it stood (the remote stop of a front end).
  const bool new_stop =
      !st.running && st.stopped_at_ms >= 0 && (was_running_ || st.stopped_at_ms != seen_stop_ms_);
  if (st.running && !was_running_) end_line_.clear();
  was_running_ = st.running;
  if (new_stop) {
    seen_stop_ms_ = st.stopped_at_ms;
    if (st.stop_reason == kTankLimitReason) {
      end_line_ = kEnded + st.stop_reason;
      if (!st.run_summary.empty()) end_line_ += '\n' + st.run_summary;
      sound_.chime();
    } else if (st.stop_reason != kStoppedByUser) {
      alarm_on_ = true;
      alarm_line_ = kStopped + one_line(st.stop_reason) + kClickToSilence;
      const std::string check = what_to_check(st.stop_reason);
      if (!check.empty()) alarm_line_ += '\n' + check;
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
  // The phase says what the take-off waits for; it is no stop, so no tone.
  phase_lines_.clear();
  if (st.running && !st.phase.text.empty()) phase_lines_.push_back(st.phase.text);
  if (!st.pressure.text.empty()) phase_lines_.push_back(st.pressure.text);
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
  if (alarm_on_)
    text_ = alarm_line_;
  else
    text_ = end_line_;
  for (const std::string& line : faults_) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
  }
  for (const std::string& line : countdowns_) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
  }
  for (const std::string& line : phase_lines_) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
  }
}

}  // namespace fluvert::window
