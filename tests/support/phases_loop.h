// A whole run of the controller with its run phases against the simulated
// column on the virtual clock, with the column's air pressure and,
// optionally, a barometer that reads it. Header only: it needs the
// simulator, which the support library does not link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/mode.h"
#include "control/start_button.h"
#include "log/log_reader.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "sim/air_pressure.h"
#include "tests/support/column_loop.h"

namespace fluvert::testing {

using Click = void (*)(Core&);
inline constexpr long long kMinuteMs = 60000;
inline constexpr long long kHourMs = 60 * kMinuteMs;

struct PhaseTick {
  long long ms;
  double packing;
  bool valve_open;  // as the model has the valve after the tick
  RunPhase phase;
  int threshold;        // V(2)
  double pressure_hpa;  // the column's
};

struct PhaseRunOptions {
  Click mode = liquid_click;
  bool phases = true;
  sim::PressurePlan pressure;
  int packing_threshold = 787;  // V(2) before anything is learned
  // Where the column writes its barometer file, every barometer_every_ms;
  // empty: nowhere.
  std::string pressure_dir;
  long long barometer_every_ms = 30000;
};

class PhaseRun {
 public:
  explicit PhaseRun(const PhaseRunOptions& o)
      : o_(o), c_(rig_.c()), s_(rig_.s()), loop_(rig_, config(o), 9 * 3600) {
    // The packing governs; the tank's limit ends the run.
    s_.ps(1) = s_.pf(2) = s_.ss(3) = s_.lu(4) = s_.ld(5) = s_.zm(6) = s_.puls(7) = true;
    s_.kub(3) = s_.kul(4) = true;
    s_.V(1).set(790);
    s_.V(2).set(o.packing_threshold);
    s_.V(3).set(950);
    s_.V(4).set(450);
    s_.V(5).set(300);
    apply_settings(c_);
    EXPECT_TRUE(loop_.read_roles());
    c_.events = &events;
    c_.phases.settings.enabled = o.phases;
    c_.phases.ini_path = rig_.dir.file("fluvert.ini");
    load_settings(c_);
    opstop_click(c_, 2);
    o.mode(c_);
    write_barometer();
  }

  // From now on the column no longer writes its barometer file.
  void stop_barometer_file() { barometer_file_ = false; }

  // Set before start(): the barometer the core reads.
  void attach(PressureSource* barometer) { c_.barometer = barometer; }

  void start() {
    Start_sys_button_click(c_);
    loop_.follow_port();
    const auto tick = s_.Timer1.on_tick;
    s_.Timer1.on_tick = [this, tick] {
      if (rig_.clock.now() >= next_barometer_ms_) write_barometer();
      tick();
      ticks.push_back({rig_.clock.now(), row_value(s_, 2), loop_.model().valve_open(),
                       c_.phases.phase, s_.V(2).value(), loop_.model().pressure_hpa()});
    };
  }

  // Until the stop, or limit_ms.
  void run(long long limit_ms) {
    loop_.run(limit_ms, [this] { return !s_.Timer1.enabled(); });
    stop_ms = s_.Timer1.enabled() ? -1 : rig_.clock.now();
  }

  // The first tick in the phase, or none.
  const PhaseTick* first_in(RunPhase phase) const {
    const auto it = std::find_if(ticks.begin(), ticks.end(),
                                 [phase](const PhaseTick& t) { return t.phase == phase; });
    return it == ticks.end() ? nullptr : &*it;
  }
  // The last tick with the valve open, or none.
  const PhaseTick* last_open() const {
    const auto it =
        std::find_if(ticks.rbegin(), ticks.rend(), [](const PhaseTick& t) { return t.valve_open; });
    return it == ticks.rend() ? nullptr : &*it;
  }

  std::vector<std::string> events_of(const std::string& kind) const {
    std::vector<std::string> texts;
    for (const auto& e : events.events)
      if (e.kind == kind) texts.push_back(e.text);
    return texts;
  }

  const sim::ColumnModel& model() const { return loop_.model(); }
  Core& c() { return c_; }
  ControlState& s() { return s_; }
  Rig& rig() { return rig_; }

  std::vector<PhaseTick> ticks;
  RecordingEvents events;
  long long stop_ms = -1;

 private:
  static sim::ColumnConfig config(const PhaseRunOptions& o) {
    sim::ColumnConfig cfg;
    cfg.pressure = o.pressure;
    return cfg;
  }
  void write_barometer() {
    next_barometer_ms_ = rig_.clock.now() + o_.barometer_every_ms;
    if (o_.pressure_dir.empty() || !barometer_file_) return;
    std::string error;
    ASSERT_TRUE(sim::write_iio_pressure(o_.pressure_dir, loop_.model().pressure_hpa(), error))
        << error;
  }

  PhaseRunOptions o_;
  Rig rig_;
  Core& c_;
  ControlState& s_;
  ColumnLoop loop_;
  long long next_barometer_ms_ = 0;
  bool barometer_file_ = true;
};

}  // namespace fluvert::testing
