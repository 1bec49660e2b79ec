// The column's air pressure: the boiling point it gives, its drift over a
// run, the top of the column moving with it, and the barometer file.
#include "sim/air_pressure.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/column_model.h"
#include "sim/column_options.h"
#include "sim/state_file.h"
#include "tests/support/fakes.h"

namespace fluvert::sim {
namespace {

constexpr long long kHourMs = 3600 * 1000LL;

TEST(AirPressure, EthanolBoilsAtThePublishedTemperatures) {
  const struct { double hpa, celsius; } rows[] = {{980, 77.46}, {1013.25, 78.30}, {1050, 79.21}};
  for (const auto& r : rows) EXPECT_NEAR(ethanol_boiling_c(r.hpa), r.celsius, 0.005) << r.hpa;
  // About a fortieth of a degree per hPa near normal pressure.
  EXPECT_NEAR(ethanol_boiling_c(1014.25) - ethanol_boiling_c(1013.25), 0.025, 0.002);
}

TEST(AirPressure, DriftsEvenlyThenStays) {
  const PressurePlan plan{1013, 993, 5 * kHourMs};
  const struct {
    long long ms;
    double hpa;
  } rows[] = {{-1, 1013},         {0, 1013},         {kHourMs, 1009}, {5 * kHourMs / 2, 1003},
              {5 * kHourMs, 993}, {9 * kHourMs, 993}};
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(plan.at(r.ms), r.hpa) << r.ms;
  EXPECT_EQ(PressurePlan{}.boiling_shift_c(kHourMs), 0);
  EXPECT_EQ(PressurePlan{}.at(kHourMs), kNormalPressureHpa);
}

// The column under total reflux: the valve shut, its top at the azeotrope.
double top_after(const PressurePlan& pressure, long long ms) {
  ColumnConfig cfg;
  cfg.pressure = pressure;
  ColumnModel m(cfg);
  Inputs in;
  in.valve_close = true;
  in.coil_cooling = true;
  m.advance_to(ms, in);
  return m.temperatures()[0];
}

TEST(AirPressure, TheColumnTopMovesWithTheBoilingPoint) {
  const long long settled = 2 * kHourMs;
  const double normal = top_after({}, settled);
  const double low = top_after({993, 993, 0}, settled);
  const double expected = ethanol_boiling_c(993) - ethanol_boiling_c(kNormalPressureHpa);
  EXPECT_NEAR(expected, -0.50, 0.01);
  EXPECT_NEAR(low - normal, expected, 0.02);

  // A 20 hPa fall over five hours: three hours in, the top has come down by
  // what the pressure then says.
  const PressurePlan falling{1013, 993, 5 * kHourMs};
  const double at_three = top_after(falling, 3 * kHourMs);
  const double still = top_after({1013, 1013, 0}, 3 * kHourMs);
  EXPECT_NEAR(at_three - still, ethanol_boiling_c(1001) - ethanol_boiling_c(1013), 0.02);
}

TEST(AirPressure, TheBarometerFileHoldsKilopascals) {
  testing::TempDir dir;
  std::string error;
  ASSERT_TRUE(write_iio_pressure(dir.path().string(), 1003.5, error)) << error;
  ASSERT_TRUE(write_iio_pressure(dir.path().string(), 1003.25, error)) << error;
  EXPECT_EQ(testing::read_file(dir.file("iio:device0/in_pressure_input")), "100.325000\n");
  // A folder that cannot be made is said, not passed over.
  testing::write_file(dir.file("plain"), "x");
  EXPECT_FALSE(write_iio_pressure(dir.file("plain"), 1000, error));
  EXPECT_NE(error.find("plain"), std::string::npos) << error;
}

TEST(AirPressure, TheCommandLineSetsTheDriftAndTheStateFileKeepsIt) {
  auto parsed = parse_column_options({"--pressure", "1013", "--pressure-end=993",
                                      "--pressure-hours", "5", "--pressure-dir", "iio"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const PressurePlan& plan = parsed.options.config.pressure;
  EXPECT_EQ(plan.start_hpa, 1013);
  EXPECT_EQ(plan.end_hpa, 993);
  EXPECT_EQ(plan.drift_ms, 5 * kHourMs);
  EXPECT_EQ(parsed.options.pressure_dir, "iio");
  EXPECT_EQ(parse_column_options({"--pressure", "1013"}).options.config.pressure.drift_ms, 0);
  EXPECT_FALSE(parse_column_options({"--pressure", "300"}).ok);

  RunState st;
  st.config = parsed.options.config;
  RunState back;
  std::string error;
  ASSERT_TRUE(decode_state(encode_state(st), back, error)) << error;
  EXPECT_EQ(back.config.pressure.end_hpa, 993);
  EXPECT_EQ(back.config.pressure.drift_ms, 5 * kHourMs);
  // A run kept before the pressure was simulated goes on at normal pressure.
  std::string old = encode_state(RunState{});
  for (const char* key : {"pressure_hpa", "pressure_end_hpa", "pressure_drift_ms"}) {
    const auto at = old.find(std::string(key) + " ");
    ASSERT_NE(at, std::string::npos) << key;
    old.erase(at, old.find('\n', at) - at + 1);
  }
  ASSERT_TRUE(decode_state(old, back, error)) << error;
  EXPECT_EQ(back.config.pressure.start_hpa, kNormalPressureHpa);
  EXPECT_EQ(back.config.pressure.drift_ms, 0);
}

}  // namespace
}  // namespace fluvert::sim
