// Ethanol and water at normal pressure (101.3 kPa): the bubble temperature of
// the liquid and the composition of the vapour in equilibrium with it, from
// the published table of vapour-liquid equilibrium data (Perry's Chemical
// Engineers' Handbook), and the few heat and mass constants the column needs.
#pragma once

#include <span>

namespace fluvert::sim {

struct VleRow {
  double x;       // ethanol mole fraction in the liquid
  double y;       // ethanol mole fraction in the vapour in equilibrium with it
  double bubble;  // bubble temperature, degrees Celsius
};

// The table the curves pass through, x rising from 0 (water) to 1 (ethanol).
std::span<const VleRow> vle_table();

// The azeotrope: the lowest bubble temperature, where vapour and liquid agree.
inline constexpr double kAzeotropeX = 0.8943;
inline constexpr double kAzeotropeC = 78.15;

// Smooth, monotone interpolation through the table (x clamped to 0..1).
double bubble_temperature(double x);
double vapour_fraction(double x);

// Molar constants.
inline constexpr double kEthanolMolarMassG = 46.07;
inline constexpr double kWaterMolarMassG = 18.015;
inline constexpr double kEthanolDensityGPerL = 789.3;  // at 20 degrees
inline constexpr double kWaterDensityGPerL = 998.2;
inline constexpr double kEthanolLatentJPerMol = 38560;  // at its boiling point
inline constexpr double kWaterLatentJPerMol = 40660;
inline constexpr double kEthanolLiquidCpJPerMolK = 112.4;
inline constexpr double kWaterLiquidCpJPerMolK = 75.3;
inline constexpr double kWaterCpJPerKgK = 4186;

// Heat of vaporisation and liquid heat capacity of a mixture of ethanol
// fraction z, mixed by mole.
double latent_heat(double z);
double liquid_cp(double z);

// Mole fraction of ethanol in a mix given in percent by volume (at 20 degrees,
// the contraction on mixing neglected), and back.
double mole_fraction_from_abv(double abv_percent);
double abv_from_mole_fraction(double x);

}  // namespace fluvert::sim
