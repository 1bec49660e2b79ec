// The run kept on disk, so that a simulator started again (by the logger
// watchdog, or by hand) goes on where the last one stopped. Numbers are
// written exactly (floating point in hexadecimal), so a run read back goes on
// as if it had never stopped.
#pragma once

#include <string>

#include "sim/column_model.h"

namespace fluvert::sim {

struct RunState {
  ColumnConfig config;
  ColumnModel::State model;
  long long clock_start_s = 0;    // time of day at the run's start, for the stamps
  long long next_sample_ms = 0;   // simulated time of the next log line
  long long freeze_done_ms = -1;  // the last freeze fault already served
  long long saved_unix_ms = 0;    // wall clock when the state was saved
  friend bool operator==(const RunState&, const RunState&);
};

std::string encode_state(const RunState& state);
// False with an error text for a file that is not a complete state of this
// version; state is then left alone.
bool decode_state(const std::string& text, RunState& state, std::string& error);

// Written to a temporary file beside it and renamed over it, so a crash
// leaves the old state or the new one, never half of one.
bool save_state_file(const std::string& path, const RunState& state, std::string& error);
bool load_state_file(const std::string& path, RunState& state, std::string& error);

}  // namespace fluvert::sim
