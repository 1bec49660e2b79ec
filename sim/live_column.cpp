#include "sim/live_column.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>

#include "sim/air_pressure.h"

namespace fluvert::sim {
namespace {

constexpr long long kMaxCatchUpMs = 6 * 3600 * 1000LL;
constexpr double kRolesEveryS = 1;
constexpr long long kStatusEveryMs = 60000;
constexpr double kStatusMinRealS = 5;

std::string fixed(double v, int decimals) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(decimals);
  out << v;
  return out.str();
}

}  // namespace

LiveColumn::LiveColumn(const ColumnOptions& options, const RunState& state, double now_s,
                       long long unix_ms)
    : options_(options),
      faults_{options.faults},
      period_ms_(std::llround(options.period_s * options.time_factor * 1000)),
      model_(state.config),
      run_(state),
      base_real_s_(now_s),
      trace_(options.trace_path),
      log_(options.log_path) {
  model_.restore(state.model);
  read_roles();
  read_trace(now_s);
  if (!pending_.empty()) {
    byte_ = pending_.back().byte;  // what the port carries now
    controller_seen_ = true;
  }
  pending_.clear();
  // The column did not wait while no simulator ran: it goes on for the time
  // the restart took, with the pins as they stand.
  if (state.saved_unix_ms > 0 && unix_ms > state.saved_unix_ms) {
    const double gap_ms = static_cast<double>(unix_ms - state.saved_unix_ms) * options.time_factor;
    const long long catch_up = std::min(kMaxCatchUpMs, std::llround(gap_ms));
    model_.advance_to(model_.now_ms() + catch_up, inputs());
    later_.push_back("the column went on for " + fixed(catch_up / 1000.0, 0) +
                     " s while no simulator ran");
  }
  base_sim_ms_ = model_.now_ms();
  // Lines missed while no simulator ran are not made up for; the next one
  // keeps to the period's beat.
  if (run_.next_sample_ms < model_.now_ms() && period_ms_ > 0) {
    const long long behind = model_.now_ms() - run_.next_sample_ms;
    run_.next_sample_ms += (behind + period_ms_ - 1) / period_ms_ * period_ms_;
  }
  next_status_ms_ = model_.now_ms();
}

long long LiveColumn::sim_ms_at(double real_s) const {
  return base_sim_ms_ + std::llround((real_s - base_real_s_) * options_.time_factor * 1000);
}

void LiveColumn::read_trace(double now_s) {
  for (const TraceRow& row : trace_.poll()) {
    // A controller started afresh counts its milliseconds from 0 again.
    if (last_trace_ms_ >= 0 && row.ms < last_trace_ms_) have_offset_ = false;
    last_trace_ms_ = row.ms;
    // A write is seen no earlier than it was made: the smallest gap between
    // seeing and stamping is the best guess of the controller's time 0.
    const double offset = now_s - row.ms / 1000.0;
    if (!have_offset_ || offset < trace_offset_s_) trace_offset_s_ = offset;
    have_offset_ = true;
    pending_.push_back({row.ms / 1000.0 + trace_offset_s_, row.byte});
  }
}

void LiveColumn::read_roles() {
  std::ifstream in(options_.settings_path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  PinRoles roles;
  if (!read_pin_roles(text.str(), roles)) return;  // short or being rewritten: later
  if (!roles_read_ || !(roles == roles_)) {
    later_.push_back("pin roles taken from " + options_.settings_path);
    if (roles.system_stop == 0) later_.push_back("no system-stop pin: the heater always runs");
  }
  roles_ = roles;
  roles_read_ = true;
}

Inputs LiveColumn::inputs() const {
  const bool water = !faults_.water_lost(model_.now_ms());
  if (!controller_seen_) {
    // Nothing drives the pins yet; the heater waits for the controller.
    Inputs idle;
    idle.heater = false;
    idle.water_supply = water;
    return idle;
  }
  return inputs_for(byte_, roles_, water);
}

bool LiveColumn::poll(double now_s) {
  error_.clear();
  read_trace(now_s);
  if (now_s >= next_roles_s_) {
    read_roles();
    next_roles_s_ = now_s + kRolesEveryS;
  }
  for (const auto& text : later_) say(text);
  later_.clear();
  const long long target = sim_ms_at(now_s - kLagS);
  bool written = true;
  for (;;) {
    const long long now = model_.now_ms();
    const long long next_change =
        pending_.empty() ? LLONG_MAX : std::max(sim_ms_at(pending_.front().at_s), now);
    const long long next_sample = std::max(run_.next_sample_ms, now);
    const long long t = std::min({next_change, next_sample, target});
    model_.advance_to(t, inputs());
    if (t == next_change && t <= target) {
      byte_ = pending_.front().byte;
      pending_.pop_front();
      if (!controller_seen_) say("the controller's port trace is followed");
      controller_seen_ = true;
    } else if (t == next_sample && t <= target) {
      written = write_sample() && written;
      run_.next_sample_ms += period_ms_;
    } else {
      break;
    }
  }
  if (model_.now_ms() >= next_status_ms_ && now_s >= next_status_real_s_) {
    status();
    next_status_ms_ = model_.now_ms() + kStatusEveryMs;
    next_status_real_s_ = now_s + kStatusMinRealS;
  }
  return written;
}

bool LiveColumn::write_sample() {
  const long long ms = model_.now_ms();
  const Temperatures t = model_.sample();
  if (!frozen_) {
    const long long freeze = faults_.freeze_due(ms, run_.freeze_done_ms);
    if (freeze >= 0) {
      frozen_ = true;
      run_.freeze_done_ms = freeze;
      say("fault: the logger hangs; its log stands still until it is started again");
    }
  }
  const unsigned dead = faults_.dead_sensors(ms);
  for (int i = 0; i < 5; ++i) {
    if ((dead & ~dead_reported_) & (1u << i))
      say("fault: sensor " + std::to_string(i + 1) + " reads 0");
  }
  dead_reported_ = dead;
  if (faults_.water_lost(ms) && !water_reported_) {
    water_reported_ = true;
    say("fault: the product cooler's cooling water has failed");
  }
  // The barometer goes on when the logger hangs: it is a device of its own.
  if (!options_.pressure_dir.empty() &&
      !write_iio_pressure(options_.pressure_dir, model_.pressure_hpa(), error_))
    return false;
  if (frozen_) return true;
  return log_.append(log_line(run_.clock_start_s + ms / 1000, t, dead), error_);
}

void LiveColumn::status() {
  const Temperatures t = model_.temperatures();
  const Inputs in = inputs();
  std::string line = "[" + time_stamp(model_.now_ms() / 1000) + "] condenser " + fixed(t[0], 2) +
                     "  packing " + fixed(t[1], 2) + "  pot " + fixed(t[2], 2) + "  cooler " +
                     fixed(t[3], 1) + " | heater " + (in.heater ? "on" : "off") + ", valve " +
                     (model_.valve_open() ? "open" : "shut");
  if (model_.config().plumbing == Plumbing::Liquid) {
    line += ", lift " + fixed(model_.lift_cm(), 0) + " cm";
  }
  line += " | product " + fixed(model_.product_litres(), 2) + " l at " +
          fixed(model_.product_abv(), 1) + " %";
  if (model_.config().pressure.start_hpa != kNormalPressureHpa ||
      model_.config().pressure.drift_ms > 0)
    line += " | " + fixed(model_.pressure_hpa(), 1) + " hPa";
  say(line);
}

RunState LiveColumn::run_state(long long unix_ms) const {
  RunState st = run_;
  st.config = model_.config();
  st.model = model_.state();
  st.saved_unix_ms = unix_ms;
  return st;
}

}  // namespace fluvert::sim
