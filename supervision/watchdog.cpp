#include "supervision/watchdog.h"

#include "log/log_reader.h"
#include "port/start_stop.h"
#include "state/errors.h"

namespace fluvert {

namespace {

// The label of time_error in the service panel, so the operator knows which
// text to correct.
const char* const kTimeErrorLabel =
    "Количество циклов чтения лога темп-кипера с одинаковым временем, текущее";

double stale_count(const Core& c) {
  double value = 0;
  if (!try_locale_number(c.s.time_error, c.fmt, value))
    throw ControlError(std::string(kTimeErrorLabel) + ": \"" + c.s.time_error +
                       "\" не является числом");
  return value;
}

}  // namespace

void staleness_bookkeeping(Core& c) {
  auto& s = c.s;
  if (s.time_log1 == s.time_log2 || temperature_read_error(c)) {
    s.time_error = c.text(stale_count(c) + 1);
  } else {
    s.time_error = "0";
    s.logger_restarted = "0";
  }
  s.time_log1 = s.time_log2;
}

SupervisionResult watchdog_decision(Core& c) {
  auto& s = c.s;
  if (!s.Ch_log.checked() || !(stale_count(c) > leading_number(s.time_error_def)))
    return SupervisionResult::Done;

  if (c.num(s.logger_restarted) != 0) {
    // The restart has had its chance: the column is blind, so it stops.
    s.logger_restarted = "0";
    s.stop_reason = kLoggerStaleReason;
    system_stop(c);
    return SupervisionResult::Stopped;
  }

  // The restart counts as made before the start is tried: a Path that cannot
  // be started still leads to the stop if the log stays stale.
  s.time_error = "0";
  s.logger_restarted = "1";
  c.note("logger restart", s.Path);
  c.starter.start(s.Path);
  return SupervisionResult::Done;
}

}  // namespace fluvert
