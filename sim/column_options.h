// The command line of fluvert-column, the simulated column.
#pragma once

#include <string>
#include <vector>

#include "sim/column_model.h"
#include "sim/faults.h"

namespace fluvert::sim {

struct ColumnOptions {
  std::string log_path = "keeper.log";        // TempKeeper's log, appended to
  std::string trace_path = "port.trace";      // the controller's port trace, followed
  std::string settings_path = "mytunes.log";  // the pin roles
  std::string state_path = "column.state";    // the run, kept for a restart
  double period_s = 1;                        // real seconds between log lines
  double time_factor = 1;                     // simulated seconds per real second
  ColumnConfig config;                        // a new run's mix, power, plumbing, seed
  std::vector<Fault> faults;
  // Where the air pressure is written as a Linux IIO barometer shows it
  // (iio:device0/in_pressure_input); empty: nowhere.
  std::string pressure_dir;
  bool fresh = false;  // start a new run even if a state file is there
  bool quiet = false;  // no status lines on standard output
  bool help = false;
};

struct ColumnOptionsResult {
  bool ok = true;
  ColumnOptions options;
  std::string error;
};

// The arguments after the program name; "--name value" and "--name=value".
ColumnOptionsResult parse_column_options(const std::vector<std::string>& args);
std::string column_usage();

}  // namespace fluvert::sim
