#include "supervision/safety.h"

#include "log/log_reader.h"
#include "port/start_stop.h"
#include "port/switching.h"
#include "state/errors.h"

namespace fluvert {

namespace {

// The labels of the countdowns, so a text that is not a number names its field.
const char* const kPeregrevLabel = "Время ожидания отключения при перегреве, с";
const char* const kNetVodiLabel =
    "Колличество циклов ожидания отключения при перегреве холодильника (отключили воду)";

double countdown(const Core& c, const std::string& text, const char* label) {
  double value = 0;
  if (!try_locale_number(text, c.fmt, value))
    throw ControlError(std::string(label) + ": \"" + text + "\" не является числом");
  return value;
}

SupervisionResult stop(Core& c, const std::string& reason) {
  c.s.stop_reason = reason;
  system_stop(c);
  return SupervisionResult::Stopped;
}

// A countdown that has run out. A count that skips 0 (a fraction, or a
// negative default typed by the operator) must still stop the column, so
// everything at or below 0 counts as run out.
bool run_out(double count) { return count <= 0; }

// A row out of use is never above anything.
bool row_above(const ControlState& s, int row, int limit_tenths) {
  return row_enabled(s, row) && row_value(s, row) > limit_tenths / 10.0;
}

}  // namespace

SupervisionResult safety_checks(Core& c) {
  auto& s = c.s;

  if (run_out(countdown(c, s.peregrev, kPeregrevLabel))) return stop(c, kOverheatReason);

  if (row_above(s, 3, s.V(3).value())) return stop(c, kTankLimitReason);

  // Switched on every pass, so a pin cleared by anything else comes back.
  if (row_above(s, 4, s.V(5).value()))
    vkl2(c);
  else
    otkl2(c);

  if (row_above(s, 4, s.V(4).value())) {
    // Before its first reload the count is empty; it then starts from its
    // default, so an overheat present from the first tick still stops.
    const std::string& left_text = s.net_vodi.empty() ? s.net_vodi_def : s.net_vodi;
    const double left = countdown(c, left_text, kNetVodiLabel);
    if (run_out(left)) return stop(c, kCoolerOverheatReason);
    s.net_vodi = c.text(left - 1);
  } else {
    s.net_vodi = s.net_vodi_def;
  }

  // Every row above the limit stops the system once, so News names the last.
  bool stopped = false;
  for (int i = 1; i <= 4; ++i) {
    if (!row_above(s, i, s.hot.value())) continue;
    stop(c, std::string(kEmergencyReason) + kCrLf + s.L(i).text);
    stopped = true;
  }
  return stopped ? SupervisionResult::Stopped : SupervisionResult::Done;
}

}  // namespace fluvert
