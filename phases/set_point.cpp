#include "phases/set_point.h"

#include <algorithm>
#include <cmath>

namespace fluvert {

namespace {

constexpr double kAntoineA = 5.24677;
constexpr double kAntoineB = 1598.673;
constexpr double kAntoineC = -46.424;
constexpr double kKelvin = 273.15;
constexpr double kHpaPerBar = 1000;
constexpr double kHysteresisTenths = 0.75;

// Whole hundredths to tenths: to the nearest, halves down.
int tenths_of(long long hundredths) {
  const long long q = hundredths >= 0 ? (hundredths + 4) / 10 : -((-hundredths + 5) / 10);
  return static_cast<int>(q);
}

}  // namespace

double ethanol_boiling_c(double hpa) {
  return kAntoineB / (kAntoineA - std::log10(hpa / kHpaPerBar)) - kAntoineC - kKelvin;
}

long long hundredths(double celsius) { return std::llround(celsius * 100); }

int learned_threshold_tenths(double learned_c, int delta_hundredths) {
  return tenths_of(hundredths(learned_c) + delta_hundredths);
}

int nearest_tenths(double celsius) { return tenths_of(hundredths(celsius)); }

bool moves_threshold(double target_tenths, int applied_tenths) {
  return std::abs(target_tenths - applied_tenths) >= kHysteresisTenths;
}

double pressure_correction_c(double hpa_now, double hpa_at_learning, double bound_c) {
  const double c = ethanol_boiling_c(hpa_now) - ethanol_boiling_c(hpa_at_learning);
  return std::clamp(c, -bound_c, bound_c);
}

}  // namespace fluvert
