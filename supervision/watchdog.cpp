#include "supervision/watchdog.h"

#include "log/log_reader.h"
#include "state/countdowns.h"
#include "state/errors.h"
#include "state/news.h"
#include "supervision/safety.h"

namespace fluvert {

namespace {

void count_stale(Core& c) {
  double count = 0;
  if (read_count(c, c.s.time_error, count)) c.s.time_error = c.text(count + 1);
}

}  // namespace

void staleness_bookkeeping(Core& c) {
  auto& s = c.s;
  c.log_read_error.clear();
  const bool stamp_still = s.time_log1 == s.time_log2;
  const bool reading = temperature_read_error(c);
  // An empty stamp (a log emptied, an empty last line) is no sign that the
  // logger moved on.
  const bool stamp_moved = !stamp_still && !s.time_log2.empty();
  c.stale_readings = stamp_moved && reading ? zero_reading_reason(c) : std::string();
  if (stamp_still || reading) {
    count_stale(c);
  } else {
    s.time_error = "0";
    s.logger_restarted = "0";
  }
  s.time_log1 = s.time_log2;
}

void failed_read_bookkeeping(Core& c, const std::string& error) {
  // Nothing was read, so nothing has moved on: time_log1 and time_log2 both
  // keep the last stamp read, and the tick counts as the frozen stamp would.
  c.log_read_error = error;
  c.stale_readings.clear();
  count_stale(c);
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
    // A sensor reading 0 while the log moved on is no logger fault: the stop
    // names the sensor for the operator to look at.
    return supervision_stop(c, c.stale_readings.empty() ? kLoggerStaleReason : c.stale_readings);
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
