#include "supervision/safety.h"

#include "log/log_reader.h"
#include "port/start_stop.h"
#include "port/switching.h"
#include "state/countdowns.h"
#include "state/errors.h"
#include "state/news.h"

namespace fluvert {

namespace {

// A countdown that has run out. A count that skips 0 (a fraction, or a
// negative default typed by the operator) must still stop the column, so
// everything at or below 0 counts as run out.
bool run_out(double count) { return count <= 0; }

// A count that is no number cannot tell whether its limit is reached: the
// pass takes it as not reached and goes on with the later checks, which must
// not fall silent behind one mistyped field. The count starts again from its
// default, so its own stop still comes, that many ticks later.
bool count(Core& c, std::string& field, const std::string& text, const char* label,
           const std::string& default_text, std::vector<std::string>& errors, double& value) {
  if (read_count(c, text, value)) return true;
  errors.push_back(count_error(label, text));
  field = count_restart(c, default_text, kCountDesignDefault);
  return false;
}

// A row out of use is never above anything.
bool row_above(const ControlState& s, int row, int limit_tenths) {
  return row_enabled(s, row) && row_value(s, row) > limit_tenths / 10.0;
}

SupervisionResult overheat_countdown(Core& c, std::vector<std::string>& errors) {
  auto& s = c.s;
  double left = 0;
  if (count(c, s.peregrev, s.peregrev, kPeregrevLabel, s.peregrev_def, errors, left) &&
      run_out(left))
    return supervision_stop(c, kOverheatReason);
  return SupervisionResult::Done;
}

SupervisionResult cooler_overheat(Core& c, std::vector<std::string>& errors) {
  auto& s = c.s;
  if (!row_above(s, 4, s.V(4).value())) {
    s.net_vodi = s.net_vodi_def;
    return SupervisionResult::Done;
  }
  // Before its first reload the count is empty; it then starts from its
  // default, so an overheat present from the first tick still stops.
  const std::string text = s.net_vodi.empty() ? s.net_vodi_def : s.net_vodi;
  double left = 0;
  if (!count(c, s.net_vodi, text, kNetVodiLabel, s.net_vodi_def, errors, left))
    return SupervisionResult::Done;
  if (run_out(left)) return supervision_stop(c, kCoolerOverheatReason);
  s.net_vodi = c.text(left - 1);
  return SupervisionResult::Done;
}

// Every row above the limit stops the system once, so News names the last.
SupervisionResult emergency(Core& c) {
  auto& s = c.s;
  bool stopped = false;
  for (int i = 1; i <= 4; ++i) {
    if (!row_above(s, i, s.hot.value())) continue;
    supervision_stop(c, std::string(kEmergencyReason) + kCrLf + s.L(i).text);
    stopped = true;
  }
  return stopped ? SupervisionResult::Stopped : SupervisionResult::Done;
}

}  // namespace

SupervisionResult supervision_stop(Core& c, const std::string& reason) {
  c.s.stop_reason = c.log_read_error.empty() ? reason : reason + kCrLf + c.log_read_error;
  system_stop(c);
  return SupervisionResult::Stopped;
}

SupervisionResult safety_checks(Core& c, std::vector<std::string>& errors) {
  auto& s = c.s;
  if (overheat_countdown(c, errors) == SupervisionResult::Stopped)
    return SupervisionResult::Stopped;

  if (row_above(s, 3, s.V(3).value())) return supervision_stop(c, kTankLimitReason);

  // Switched on every pass, so a pin cleared by anything else comes back.
  if (row_above(s, 4, s.V(5).value()))
    vkl2(c);
  else
    otkl2(c);

  if (cooler_overheat(c, errors) == SupervisionResult::Stopped) return SupervisionResult::Stopped;
  return emergency(c);
}

SupervisionResult safety_checks(Core& c) {
  std::vector<std::string> errors;
  const SupervisionResult result = safety_checks(c, errors);
  add_errors(c, errors);
  return result;
}

}  // namespace fluvert
