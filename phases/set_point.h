// The arithmetic of the learned set point: the threshold a learned
// temperature gives, the boiling point of ethanol at a pressure, and when a
// pressure correction moves the threshold.
#pragma once

namespace fluvert {

// The boiling point of ethanol at the pressure, degrees Celsius, from the
// Antoine equation log10(P / bar) = 5.24677 - 1598.673 / (T / K - 46.424).
double ethanol_boiling_c(double hpa);

// A degree figure in whole hundredths, as the logger shows it; halves away
// from zero.
long long hundredths(double celsius);

// The threshold in tenths for a learned temperature and a delta in
// hundredths: their sum to the nearest tenth, and a sum that ends in exactly
// five hundredths goes down. So the threshold stands no more than 0.04
// degrees above learned + delta and never more than 0.05 below it: the
// take-off stops a little early rather than late, on the product's side.
int learned_threshold_tenths(double learned_c, int delta_hundredths);

// The same rounding for a corrected target in degrees.
int nearest_tenths(double celsius);

// Whether a correction moves the threshold: the target (in tenths, not
// rounded) must lie at least three quarters of a tenth from the threshold in
// force, so a target that wavers about the middle between two tenths does
// not make it flap.
bool moves_threshold(double target_tenths, int applied_tenths);

// The correction for a pressure against the pressure at learning, held
// within plus or minus bound_c.
double pressure_correction_c(double hpa_now, double hpa_at_learning, double bound_c);

}  // namespace fluvert
