#include "state/status.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>

#include "state/core.h"
#include "state/numbers.h"

namespace fluvert {

bool identical(const RowStatus& a, const RowStatus& b) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const auto same = [&](const std::optional<double>& x, const std::optional<double>& y) {
    return x.has_value() == y.has_value() && (!x || bits(*x) == bits(*y));
  };
  return a.row == b.row && a.name == b.name && a.sensor_column == b.sensor_column &&
         a.in_use == b.in_use && a.reading == b.reading && bits(a.value_c) == bits(b.value_c) &&
         a.read_error == b.read_error && bits(a.threshold_c) == bits(b.threshold_c) &&
         same(a.cooling_threshold_c, b.cooling_threshold_c) &&
         a.above_threshold == b.above_threshold && a.back_r == b.back_r && a.back_g == b.back_g &&
         a.back_b == b.back_b;
}

namespace {

int sensor_column(const Marks<5>& menu) {
  for (int i = 1; i <= 5; ++i)
    if (menu(i)) return i;
  return 0;
}

RowStatus row_status(const Core& c, int row) {
  const ControlState& s = c.s;
  RowStatus r;
  r.row = row;
  // The cooler row's reading stands beside L(5), "спирт на вых."; L(4)
  // labels its coil-cooling threshold.
  r.name = s.L(row == 4 ? 5 : row).text;
  r.sensor_column = sensor_column(role_menu(s, row));
  r.in_use = row_enabled(s, row);
  r.reading = row_reading(c, row);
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

// "1 цикл", "2 цикла", "5 циклов", "11 циклов".
std::string cycles(int n) {
  const int last = n % 10, last_two = n % 100;
  const char* word = last_two >= 11 && last_two <= 14 ? "циклов"
                     : last == 1                      ? "цикл"
                     : last >= 2 && last <= 4         ? "цикла"
                                                      : "циклов";
  return std::to_string(n) + " " + word;
}

std::string in_ticks(int ticks, int period_s) {
  return "через " + cycles(ticks) + " (" + std::to_string(ticks * period_s) + " с)";
}

// A number of ticks; a count far beyond any run is held at a million.
int whole_ticks(double ticks) { return static_cast<int>(std::clamp(ticks, 1.0, 1e6)); }

Countdown countdown(const Status& st, const char* id, const std::string& limit, int ticks) {
  Countdown d;
  d.id = id;
  d.limit = limit;
  d.remaining_ticks = ticks;
  d.remaining_s = ticks * static_cast<double>(st.tick_period_s);
  d.text = "Остановка «" + limit + "» " + in_ticks(ticks, st.tick_period_s);
  return d;
}

// A count that is reloaded while its limit is not passed has started once
// it stands below its reload value; one that is no number runs no countdown
// anyone could read.
bool started(const Core& c, const std::string& count, const std::string& full, double& left) {
  return try_locale_number(count, c.fmt, left) && left < leading_number(full);
}

void add_countdowns(Status& st, const Core& c) {
  const ControlState& s = c.s;
  if (!st.running) return;
  double left = 0;
  // The steam block counts peregrev down, then the check stops at 0.
  if (s.par && started(c, s.peregrev, s.peregrev_def, left))
    st.countdowns.push_back(countdown(st, "peregrev", "Перегрев", whole_ticks(std::ceil(left))));
  // The check stops at 0, else counts down: one tick more than the count.
  if (row_enabled(s, 4) && started(c, s.net_vodi, s.net_vodi_def, left))
    st.countdowns.push_back(countdown(st, "net_vodi", "Перегрев холодильника",
                                      left <= 0 ? 1 : whole_ticks(std::ceil(left) + 1)));

  double stale = 0;
  const bool restarted = leading_number(s.logger_restarted) != 0;
  if (!s.Ch_log.checked() || !try_locale_number(s.time_error, c.fmt, stale) ||
      !(stale > 0 || restarted))
    return;
  // The decision comes with the first count above the allowance; after the
  // restart the count runs from 0 to it once more.
  const double allowance = std::min(leading_number(s.time_error_def), 1e6);
  const int to_decision = whole_ticks(std::floor(allowance - stale) + 1);
  const int round = whole_ticks(std::floor(allowance) + 1);
  // A row reading 0 while the log moves on stops with the row's own words,
  // put on one line for the strip.
  std::string limit = c.stale_readings.empty()
                          ? std::string("В логе темп-кипера не меняется время показаний")
                          : c.stale_readings;
  for (std::size_t at = 0; (at = limit.find(kCrLf, at)) != std::string::npos;)
    limit.replace(at, 2, "; ");
  Countdown d = countdown(st, "time_error", limit, restarted ? to_decision : to_decision + round);
  if (!restarted) {
    d.restart_ticks = to_decision;
    d.text = "Перезапуск ТемпКипера " + in_ticks(to_decision, st.tick_period_s) + ", " +
             std::string("остановка «") + limit + "» " +
             in_ticks(d.remaining_ticks, st.tick_period_s);
  }
  st.countdowns.push_back(d);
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

const std::string& row_reading(const Core& c, int row) { return c.s.T(row).text; }

std::uint8_t pin_register_byte(const Core& c) {
  int byte = 0;
  for (int k = 0; k <= 7; ++k)
    if (c.s.pin(k) == "1") byte |= 1 << k;
  return static_cast<std::uint8_t>(byte);
}

namespace {

BarStatus bar_status(const Bar& b) { return {b.value(), b.min(), b.max(), b.enabled}; }

OperatorControls operator_controls(const ControlState& s) {
  OperatorControls o;
  o.valve_command = s.Start ? "open" : s.stp ? "closed" : s.Auto ? "auto" : "";
  for (int i = 1; i <= 5; ++i) o.thresholds[i - 1] = bar_status(s.V(i));
  o.tick_period = bar_status(s.Interval);
  o.tolerance = bar_status(s.dopusk);
  o.manual_on = s.manual_otb_Ch.checked();
  o.manual_rate = bar_status(s.manual_otb);
  o.pwm_rate_percent = leading_number(s.otb) / 1000;
  o.steam_delay_ms = leading_number(s.time3);
  o.rate_up_enabled = s.otbor_up_button_enabled;
  o.rate_down_enabled = s.otbor_down_button_enabled;
  o.tune_enabled = s.Tune_enabled;
  o.work_enabled = s.Work_enabled;
  return o;
}

}  // namespace

Status make_status(const Core& c, StatusParts parts) {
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
  st.run_summary = c.run_summary;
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
  if (c.log_time_moved_ms >= 0) st.reading_age_ms = std::max(0LL, st.now_ms - c.log_time_moved_ms);
  st.readings_stale = !c.log_read_error.empty();
  add_countdowns(st, c);
  // The strip shows the phase and the failing outputs: part of the run.
  add_phase_status(st, c);
  for (const Output* o : c.outputs) {
    if (std::string fault = o->standing_fault(); !fault.empty())
      st.output_faults.push_back(std::move(fault));
    st.outputs_unproven = st.outputs_unproven || o->never_carried();
  }
  if (parts == StatusParts::Run) return st;

  for (int row = 1; row <= 4; ++row) st.rows[row - 1] = row_status(c, row);
  st.log_time = s.time_log2;

  st.port_byte = pin_register_byte(c);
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
  st.controls = operator_controls(s);
  return st;
}

}  // namespace fluvert
