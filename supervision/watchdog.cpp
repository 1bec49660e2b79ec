#include "supervision/watchdog.h"

#include "log/log_reader.h"
#include "port/start_stop.h"
#include "state/countdowns.h"
#include "state/errors.h"
#include "state/news.h"

namespace fluvert {

void staleness_bookkeeping(Core& c) {
  auto& s = c.s;
  const bool stamp_still = s.time_log1 == s.time_log2;
  const bool reading = temperature_read_error(c);
  c.stale_readings = !stamp_still && reading ? read_error_rows(c) : std::string();
  if (stamp_still || reading) {
    double count = 0;
    if (read_count(c, s.time_error, count)) s.time_error = c.text(count + 1);
  } else {
    s.time_error = "0";
    s.logger_restarted = "0";
  }
  s.time_log1 = s.time_log2;
}

SupervisionResult watchdog_decision(Core& c, std::vector<std::string>& errors) {
  auto& s = c.s;
  double stale = 0;
  if (!read_count(c, s.time_error, stale)) {
    // The count starts again: a stalled logger is still found, one count late.
    errors.push_back(count_error(kTimeErrorLabel, s.time_error));
    s.time_error = "0";
    return SupervisionResult::Done;
  }
  if (!s.Ch_log.checked() || !(stale > leading_number(s.time_error_def)))
    return SupervisionResult::Done;

  if (leading_number(s.logger_restarted) != 0) {
    // The restart has had its chance: the column is blind, so it stops.
    s.logger_restarted = "0";
    s.stop_reason = kLoggerStaleReason;
    system_stop(c);
    // A sensor reading 0 while the log moved on is no logger fault: the
    // operator is told which sensor to look at.
    if (!c.stale_readings.empty()) {
      s.News += kCrLf + c.stale_readings;
      c.note("stale reading", c.stale_readings);
    }
    return SupervisionResult::Stopped;
  }

  // The restart counts as made before the start is tried: a Path that cannot
  // be started still leads to the stop if the log stays stale.
  s.time_error = "0";
  s.logger_restarted = "1";
  c.note("logger restart", s.Path);
  try {
    c.starter.start(s.Path);
  } catch (const ControlError& e) {
    errors.push_back(e.what());
  }
  return SupervisionResult::Done;
}

SupervisionResult watchdog_decision(Core& c) {
  std::vector<std::string> errors;
  const SupervisionResult result = watchdog_decision(c, errors);
  add_errors(c, errors);
  return result;
}

}  // namespace fluvert
