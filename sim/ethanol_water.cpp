#include "sim/ethanol_water.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fluvert::sim {
namespace {

// Ethanol-water at 101.3 kPa. The last row is pure ethanol at its normal
// boiling point.
constexpr std::array<VleRow, 17> kTable{{
    {0.0000, 0.0000, 100.00},
    {0.0190, 0.1700, 95.50},
    {0.0721, 0.3891, 89.00},
    {0.0966, 0.4375, 86.70},
    {0.1238, 0.4704, 85.30},
    {0.1661, 0.5089, 84.10},
    {0.2337, 0.5445, 82.70},
    {0.2608, 0.5580, 82.30},
    {0.3273, 0.5826, 81.50},
    {0.3965, 0.6122, 80.70},
    {0.5079, 0.6564, 79.80},
    {0.5198, 0.6599, 79.70},
    {0.5732, 0.6841, 79.30},
    {0.6763, 0.7385, 78.74},
    {0.7472, 0.7815, 78.41},
    {0.8943, 0.8943, 78.15},
    {1.0000, 1.0000, 78.37},
}};

// Slopes of a monotone cubic through the points (Fritsch and Carlson): the
// curve never overshoots the data, so the bubble temperature never dips
// below the azeotrope and the vapour never gets leaner as the liquid gets
// richer.
template <double VleRow::*Field>
std::array<double, kTable.size()> monotone_slopes() {
  constexpr std::size_t n = kTable.size();
  std::array<double, n - 1> secant{};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    secant[i] = (kTable[i + 1].*Field - kTable[i].*Field) / (kTable[i + 1].x - kTable[i].x);
  }
  std::array<double, n> m{};
  m[0] = secant[0];
  m[n - 1] = secant[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (secant[i - 1] * secant[i] <= 0) {
      m[i] = 0;  // a turning point of the data (the azeotrope) stays flat
      continue;
    }
    const double h0 = kTable[i].x - kTable[i - 1].x;
    const double h1 = kTable[i + 1].x - kTable[i].x;
    const double w0 = 2 * h1 + h0;
    const double w1 = h1 + 2 * h0;
    m[i] = (w0 + w1) / (w0 / secant[i - 1] + w1 / secant[i]);
  }
  return m;
}

template <double VleRow::*Field>
double interpolate(double x) {
  static const auto slopes = monotone_slopes<Field>();
  x = std::clamp(x, 0.0, 1.0);
  auto upper = std::upper_bound(kTable.begin(), kTable.end(), x,
                                [](double v, const VleRow& r) { return v < r.x; });
  std::size_t i = upper == kTable.end() ? kTable.size() - 2
                                        : static_cast<std::size_t>(upper - kTable.begin()) - 1;
  const double h = kTable[i + 1].x - kTable[i].x;
  const double t = (x - kTable[i].x) / h;
  const double t2 = t * t;
  const double t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * (kTable[i].*Field) + (t3 - 2 * t2 + t) * h * slopes[i] +
         (-2 * t3 + 3 * t2) * (kTable[i + 1].*Field) + (t3 - t2) * h * slopes[i + 1];
}

}  // namespace

std::span<const VleRow> vle_table() { return kTable; }

double bubble_temperature(double x) { return interpolate<&VleRow::bubble>(x); }

double vapour_fraction(double x) { return std::clamp(interpolate<&VleRow::y>(x), 0.0, 1.0); }

double latent_heat(double z) {
  z = std::clamp(z, 0.0, 1.0);
  return z * kEthanolLatentJPerMol + (1 - z) * kWaterLatentJPerMol;
}

double liquid_cp(double z) {
  z = std::clamp(z, 0.0, 1.0);
  return z * kEthanolLiquidCpJPerMolK + (1 - z) * kWaterLiquidCpJPerMolK;
}

double mole_fraction_from_abv(double abv_percent) {
  const double v = std::clamp(abv_percent, 0.0, 100.0) / 100;
  const double ethanol = v * kEthanolDensityGPerL / kEthanolMolarMassG;
  const double water = (1 - v) * kWaterDensityGPerL / kWaterMolarMassG;
  return ethanol / (ethanol + water);
}

double abv_from_mole_fraction(double x) {
  x = std::clamp(x, 0.0, 1.0);
  const double ethanol_l = x * kEthanolMolarMassG / kEthanolDensityGPerL;
  const double water_l = (1 - x) * kWaterMolarMassG / kWaterDensityGPerL;
  return 100 * ethanol_l / (ethanol_l + water_l);
}

}  // namespace fluvert::sim
