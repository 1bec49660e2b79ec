// The controller and the simulated column in one process, on the virtual
// clock: the model's samples go to the log LogPath(1) names, and the port
// byte the controller writes drives the model through the pin roles of the
// settings file. Header only: it needs the simulator, which the support
// library does not link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "sim/column_model.h"
#include "sim/faults.h"
#include "sim/pin_roles.h"
#include "sim/tempkeeper_log.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {

class ColumnLoop {
 public:
  static constexpr long long kSamplePeriodMs = 1000;

  // The log's time stamps start at the time of day clock_start_s.
  ColumnLoop(Rig& rig, const sim::ColumnConfig& config, long long clock_start_s)
      : rig_(rig), model_(config), clock_start_s_(clock_start_s) {
    const std::string path = rig.dir.file("keeper.log");
    log_ = std::make_unique<sim::LogAppender>(path);
    rig.s().LogPath(1) = path;
    write_sample();
  }

  // The pin roles as the settings file holds them; call after an apply.
  bool read_roles() {
    const bool ok = sim::read_pin_roles(read_file(rig_.c().settings_path), roles_);
    follow_port();
    return ok;
  }

  // Runs both up to until_ms, or until `done` holds after a timer event.
  void run(long long until_ms, const std::function<bool()>& done = {}) {
    auto& clock = rig_.clock;
    while (clock.now() < until_ms) {
      const long long next = std::min(next_sample_ms_, until_ms);
      // The column sees the old byte up to each timer event, the new one from it on.
      while (clock.fire_next(next)) {
        model_.advance_to(clock.now(), inputs_);
        follow_port();
        if (done && done()) return;
      }
      clock.advance(next - clock.now());
      model_.advance_to(next, inputs_);
      follow_port();
      if (next == next_sample_ms_) write_sample();
    }
  }

  // After an operator action between timer events.
  void follow_port() {
    inputs_ = sim::inputs_for(static_cast<std::uint8_t>(std::max(rig_.port_byte(), 0)), roles_,
                              !faults.water_lost(rig_.clock.now()));
  }

  const sim::ColumnModel& model() const { return model_; }
  // The cooling water's faults of the run (the others are not played here).
  sim::FaultPlan faults;

 private:
  void write_sample() {
    const long long ms = next_sample_ms_;
    next_sample_ms_ += kSamplePeriodMs;
    std::string error;
    const auto line = sim::log_line(clock_start_s_ + ms / 1000, model_.sample());
    ASSERT_TRUE(log_->append(line, error)) << error;
  }

  Rig& rig_;
  sim::ColumnModel model_;
  long long clock_start_s_;
  std::unique_ptr<sim::LogAppender> log_;
  sim::PinRoles roles_;
  sim::Inputs inputs_;
  long long next_sample_ms_ = 0;
};

}  // namespace fluvert::testing
