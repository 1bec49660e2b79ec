// Air pressure over a run, and what it does to the column's boiling: the
// ethanol-water table is for 1013.25 hPa, and the whole curve moves with the
// boiling point of ethanol from the Antoine equation
//   log10(P / bar) = 5.24677 - 1598.673 / (T / K - 46.424).
// Water moves by nearly as much per hPa near its own boiling point (0.028
// against 0.025 degrees), so one shift for the whole curve is close enough
// for a column that spends its life near the azeotrope.
#pragma once

#include <string>

namespace fluvert::sim {

inline constexpr double kNormalPressureHpa = 1013.25;

// The boiling point of ethanol at the pressure, degrees Celsius.
double ethanol_boiling_c(double hpa);

// The air pressure of a run: start_hpa at the start, moving evenly to end_hpa
// over drift_ms, then staying there. No drift: start_hpa throughout.
struct PressurePlan {
  double start_hpa = kNormalPressureHpa;
  double end_hpa = kNormalPressureHpa;
  long long drift_ms = 0;

  double at(long long ms) const;
  // How far the boiling curve sits above the table's at this moment.
  double boiling_shift_c(long long ms) const;
};

// Writes the pressure as a Linux IIO barometer shows it: the file
// "<folder>/iio:device0/in_pressure_input" with the pressure in kPa. The
// file is replaced whole (written beside it, then renamed), so a reader
// never sees half a number. False, with the reason, when it cannot be
// written.
bool write_iio_pressure(const std::string& folder, double hpa, std::string& error);

}  // namespace fluvert::sim
