#include "sim/ethanol_water.h"

#include <gtest/gtest.h>

namespace fluvert::sim {
namespace {

TEST(EthanolWater, CurvesPassThroughThePublishedPoints) {
  for (const VleRow& row : vle_table()) {
    EXPECT_NEAR(bubble_temperature(row.x), row.bubble, 1e-9) << "x " << row.x;
    EXPECT_NEAR(vapour_fraction(row.x), row.y, 1e-9) << "x " << row.x;
  }
}

TEST(EthanolWater, BubblePointFallsFromWaterToTheAzeotrope) {
  EXPECT_DOUBLE_EQ(bubble_temperature(0), 100.0);
  EXPECT_NEAR(bubble_temperature(kAzeotropeX), kAzeotropeC, 1e-9);
  double previous = bubble_temperature(0);
  for (double x = 0.001; x <= kAzeotropeX; x += 0.001) {
    const double t = bubble_temperature(x);
    EXPECT_LE(t, previous + 1e-12) << "x " << x;
    EXPECT_GE(t, kAzeotropeC - 1e-9) << "x " << x;
    previous = t;
  }
  // Outside 0..1 the ends hold.
  EXPECT_DOUBLE_EQ(bubble_temperature(-0.5), 100.0);
  EXPECT_NEAR(bubble_temperature(1.5), 78.37, 1e-9);
}

TEST(EthanolWater, VapourIsRicherThanLiquidBelowTheAzeotrope) {
  double previous = 0;
  for (double x = 0.005; x < kAzeotropeX; x += 0.005) {
    const double y = vapour_fraction(x);
    EXPECT_GT(y, x) << "x " << x;
    EXPECT_GE(y, previous) << "x " << x;
    previous = y;
  }
  EXPECT_NEAR(vapour_fraction(kAzeotropeX), kAzeotropeX, 1e-9);
}

TEST(EthanolWater, StrengthByVolumeAndMoleFractionAgree) {
  // 40 % by volume is about 17 % ethanol by mole; 96.5 % is about 90 %.
  EXPECT_NEAR(mole_fraction_from_abv(40), 0.171, 0.002);
  EXPECT_NEAR(mole_fraction_from_abv(96.5), 0.895, 0.005);
  for (double abv : {0.0, 12.0, 40.0, 96.0, 100.0}) {
    EXPECT_NEAR(abv_from_mole_fraction(mole_fraction_from_abv(abv)), abv, 1e-9);
  }
}

}  // namespace
}  // namespace fluvert::sim
