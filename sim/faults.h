// Faults a run can be given, each from a moment of simulated time on:
//   freeze@T      the logger stops writing (its process hangs); a restart of
//                 the simulator ends it
//   sensor=N@T    sensor N (1..5) reads 0 from then on
//   water@T       the product cooler's cooling water fails
// T is in seconds, or with the suffix s, m or h ("90m", "1.5h").
#pragma once

#include <string>
#include <vector>

namespace fluvert::sim {

struct Fault {
  enum class Kind { Freeze, Sensor, Water };
  Kind kind = Kind::Freeze;
  int sensor = 0;  // 1..5 for Kind::Sensor
  long long at_ms = 0;
  friend bool operator==(const Fault&, const Fault&) = default;
};

// Returns false with an error text for anything it does not know.
bool parse_fault(const std::string& text, Fault& fault, std::string& error);

struct FaultPlan {
  std::vector<Fault> faults;

  // Bit i set: sensor i+1 reads 0 at simulated time ms.
  unsigned dead_sensors(long long ms) const;
  bool water_lost(long long ms) const;
  // The earliest freeze due by ms that comes after done_ms (the last one
  // already served), or -1.
  long long freeze_due(long long ms, long long done_ms) const;
};

}  // namespace fluvert::sim
