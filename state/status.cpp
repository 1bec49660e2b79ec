#include "state/status.h"

#include <cmath>
#include <exception>

#include "state/core.h"
#include "state/numbers.h"

namespace fluvert {

namespace {

int sensor_column(const Marks<5>& menu) {
  for (int i = 1; i <= 5; ++i)
    if (menu(i)) return i;
  return 0;
}

RowStatus row_status(const ControlState& s, int row) {
  RowStatus r;
  r.row = row;
  r.name = s.L(row).text;
  r.sensor_column = sensor_column(role_menu(s, row));
  r.in_use = row_enabled(s, row);
  r.reading = s.T(row).text;
  r.value_c = leading_number(r.reading);
  r.read_error = r.in_use && r.value_c == 0;
  r.threshold_c = s.V(row).value() / 10.0;
  if (row == 4) r.cooling_threshold_c = s.V(5).value() / 10.0;
  r.above_threshold = r.in_use && r.value_c > r.threshold_c;
  r.back_r = s.T(row).back.r;
  r.back_g = s.T(row).back.g;
  r.back_b = s.T(row).back.b;
  return r;
}

// A count that is no number runs no countdown anyone could read.
void add_countdown(Status& st, const Core& c, const char* id, const char* limit,
                   const std::string& count, const std::string& full, bool counting) {
  double left = 0, whole = 0;
  if (!counting || !try_locale_number(count, c.fmt, left)) return;
  if (try_locale_number(full, c.fmt, whole) && left >= whole) return;
  Countdown d;
  d.id = id;
  d.limit = limit;
  d.remaining_ticks = static_cast<int>(std::max(0.0, std::floor(left)));
  d.remaining_s = d.remaining_ticks * static_cast<double>(st.tick_period_s);
  st.countdowns.push_back(d);
}

std::uint8_t register_byte(const ControlState& s) {
  int byte = 0;
  for (int k = 0; k <= 7; ++k)
    if (s.pin(k) == "1") byte |= 1 << k;
  return static_cast<std::uint8_t>(byte);
}

}  // namespace

const char* takeoff_mode_name(TakeoffMode m) {
  switch (m) {
    case TakeoffMode::Liquid:
      return "liquid";
    case TakeoffMode::Steam:
      return "steam";
    default:
      return "pwm";
  }
}

const char* control_target_name(ControlTarget t) {
  switch (t) {
    case ControlTarget::Condenser:
      return "condenser";
    case ControlTarget::Packing:
      return "packing";
    default:
      return "both";
  }
}

const char* lift_motion_name(LiftMotion m) {
  switch (m) {
    case LiftMotion::Up:
      return "up";
    case LiftMotion::Down:
      return "down";
    default:
      return "idle";
  }
}

Status make_status(const Core& c) {
  const ControlState& s = c.s;
  Status st;
  st.sequence = c.status_sequence;
  st.now_ms = c.now_ms();
  st.running = s.Timer1.enabled();
  if (!st.running && c.stopped_at_ms >= 0) {
    st.stop_reason = s.stop_reason;
    st.stopped_at_ms = c.stopped_at_ms;
  }
  st.run_started_ms = c.run_started_ms;
  if (c.run_started_ms >= 0) {
    const long long end =
        st.running || c.stopped_at_ms < c.run_started_ms ? st.now_ms : c.stopped_at_ms;
    st.run_elapsed_ms = std::max(0LL, end - c.run_started_ms);
  }
  st.mode = s.par ? TakeoffMode::Steam : s.SHIM ? TakeoffMode::Pwm : TakeoffMode::Liquid;
  st.target = s.opstop(1)   ? ControlTarget::Condenser
              : s.opstop(2) ? ControlTarget::Packing
                            : ControlTarget::Both;
  st.tick_period_s = s.Interval.value();
  st.ticks = c.ticks;

  st.valve_open = s.Klapan_status == "1";
  st.valve_known = st.valve_open || s.Klapan_status == "0";
  st.lift = s.Timer5.enabled()   ? LiftMotion::Up
            : s.Timer6.enabled() ? LiftMotion::Down
                                 : LiftMotion::Idle;
  for (int row = 1; row <= 4; ++row) st.rows[row - 1] = row_status(s, row);
  st.log_time = s.time_log2;
  if (c.log_time_moved_ms >= 0) st.reading_age_ms = std::max(0LL, st.now_ms - c.log_time_moved_ms);

  add_countdown(st, c, "peregrev", "Перегрев", s.peregrev, s.peregrev_def, st.running && s.par);
  add_countdown(st, c, "net_vodi", "Перегрев холодильника", s.net_vodi, s.net_vodi_def,
                st.running && row_enabled(s, 4));
  if (st.running && s.Ch_log.checked()) {
    double stale = 0;
    if (try_locale_number(s.time_error, c.fmt, stale) && stale > 0) {
      Countdown d;
      d.id = "time_error";
      d.limit = "В логе темп-кипера не меняется время показаний";
      const double limit = leading_number(s.time_error_def);
      d.remaining_ticks = static_cast<int>(std::max(0.0, std::floor(limit - stale + 1)));
      d.remaining_s = d.remaining_ticks * static_cast<double>(st.tick_period_s);
      st.countdowns.push_back(d);
    }
  }

  st.port_byte = register_byte(s);
  const std::pair<const char*, const Marks<8>*> roles[] = {
      {"ps", &s.ps}, {"pf", &s.pf}, {"ss", &s.ss},    {"lu", &s.lu},
      {"ld", &s.ld}, {"zm", &s.zm}, {"puls", &s.puls}};
  for (int k = 0; k <= 7; ++k) {
    PinStatus& p = st.pins[k];
    p.pin = k + 2;
    p.high = s.pin(k) == "1";
    for (const auto& [name, menu] : roles)
      if ((*menu)(k + 1)) p.roles.push_back(name);
    if (p.high && (*roles[5].second)(k + 1)) st.coil_cooling = true;
  }
  st.news = s.News;
  return st;
}

}  // namespace fluvert
