// The simulated column in real time: the model runs a little behind the wall
// clock, the port writes read from the trace act at the moment they were
// made, and the log gets a line every period.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/column_options.h"
#include "sim/pin_roles.h"
#include "sim/port_trace.h"
#include "sim/state_file.h"
#include "sim/tempkeeper_log.h"

namespace fluvert::sim {

class LiveColumn {
 public:
  // The model runs this far behind real time, so that a port write seen on
  // the next poll can still act when it was made.
  static constexpr double kLagS = 0.1;

  // Starts from a state read from the state file, or a new one. now_s is a
  // monotonic clock, unix_ms the wall clock (for the time a restart took).
  LiveColumn(const ColumnOptions& options, const RunState& state, double now_s, long long unix_ms);

  // Reads the trace and the settings, runs the model up to now and writes
  // the log lines that fell due. Returns false when a line could not be
  // written (the error is in error()); the next poll tries again.
  bool poll(double now_s);

  RunState run_state(long long unix_ms) const;
  const ColumnModel& model() const { return model_; }
  const std::string& error() const { return error_; }

  // Status lines for the console: what happened and, once a simulated minute,
  // the temperatures.
  std::function<void(const std::string&)> say = [](const std::string&) {};

 private:
  struct Change {
    double at_s;  // on the monotonic clock
    std::uint8_t byte;
  };
  long long sim_ms_at(double real_s) const;
  void read_trace(double now_s);
  void read_roles();
  Inputs inputs() const;
  bool write_sample();
  void status();

  ColumnOptions options_;
  FaultPlan faults_;
  long long period_ms_;
  ColumnModel model_;
  RunState run_;  // clock start, next sample, freeze served
  double base_real_s_;
  long long base_sim_ms_;
  TraceFollower trace_;
  bool have_offset_ = false;
  double trace_offset_s_ = 0;  // controller's time 0 on our clock
  long long last_trace_ms_ = -1;
  std::deque<Change> pending_;
  std::uint8_t byte_ = 0;
  bool controller_seen_ = false;
  PinRoles roles_;
  bool roles_read_ = false;
  double next_roles_s_ = 0;
  LogAppender log_;
  bool frozen_ = false;
  unsigned dead_reported_ = 0;
  bool water_reported_ = false;
  long long next_status_ms_ = 0;
  double next_status_real_s_ = 0;
  std::string error_;
  std::vector<std::string> later_;  // said at the next poll
};

}  // namespace fluvert::sim
