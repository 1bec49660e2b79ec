// The run phases and the learned set point, as the core keeps them between
// ticks: what the operator chose in fluvert.ini, the phase the run is in,
// what each governing row has done lately, what was learned, and the
// barometer's last word. The logic that moves them lives in phases/.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace fluvert {

// One reading of the air pressure.
struct PressureReading {
  bool ok = false;
  double hpa = 0;
  std::string error;  // why there is none, in the operator's words
};

// A barometer the core reads once a tick: a Linux IIO device, an MQTT topic.
// read() never blocks: a source on a network hands over the latest value it
// has, and says when that value has grown too old.
class PressureSource {
 public:
  virtual ~PressureSource() = default;
  virtual std::string source_name() const = 0;
  virtual PressureReading read(long long now_ms) = 0;
};

// What fluvert.ini says about the phases and the learned set point. Every
// value is checked when the file is read, so the logic never meets one it
// cannot use.
struct PhaseSettings {
  bool enabled = false;       // the Tunes menu's check mark
  double heat_until_c = 75;   // heating ends when the governing rows pass this
  int stall_minutes = 5;      // ... or have not risen by 0.1 degrees for this long
  int hold_minutes = 20;      // working on itself: how long the rows must hold
  int band_hundredths = 5;    // ... within plus or minus this
  int delta_hundredths = 10;  // the learned threshold stands this far above
  double bound_c = 1.5;       // the pressure correction goes no further
  double max_step_hpa = 3;    // a reading that moves more in a minute is no weather
};

enum class RunPhase { Off, Heating, Settling, Takeoff };

// What one governing row (1 the reflux condenser, 2 the packing) did lately.
struct RowTrack {
  // Heating: the highest reading so far, and when it was last beaten.
  double peak_c = -1e9;
  long long peak_ms = 0;
  // Settling: the last few readings, the level the hold window started at,
  // when it started and the sum of its readings.
  std::array<double, 5> recent{};
  int recent_count = 0;
  double window_ref_c = 0;
  long long window_start_ms = -1;
  double window_sum = 0;
  long long window_n = 0;
  // The learned set point: the stable temperature, the threshold it gives
  // before any correction (degrees, not rounded) and what was last applied.
  bool learned = false;
  double learned_c = 0;
  double base_c = 0;
  int applied_tenths = 0;
};

struct RunPhases {
  PhaseSettings settings;
  // fluvert.ini, where the check mark is kept; empty: beside mytunes.log.
  std::string ini_path;
  RunPhase phase = RunPhase::Off;
  long long phase_since_ms = 0;
  long long seen_start_ms = -1;  // the run start the phases began for
  std::array<RowTrack, 2> rows;  // rows 1 and 2

  // The barometer: the last good reading, the pressure at learning, the
  // correction in force, and whether a fault has stopped it.
  bool pressure_known = false;
  double pressure_hpa = 0;
  long long pressure_ms = 0;
  bool base_pressure_known = false;
  double base_pressure_hpa = 0;
  double correction_c = 0;
  bool correction_stopped = false;
  std::string barometer_fault;
};

}  // namespace fluvert
