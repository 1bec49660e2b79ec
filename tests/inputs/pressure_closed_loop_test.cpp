// Air pressure against the simulated column: a 20 hPa fall over five hours
// with a fixed threshold, a learned one without correction and a learned one
// corrected through the IIO barometer the column writes; and a barometer
// that fails (a missing file, a jump) keeps the last threshold and says so
// once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "inputs/iio_barometer.h"
#include "sim/ethanol_water.h"
#include "tests/support/phases_loop.h"

namespace fluvert {
namespace {

using testing::kHourMs;
using testing::kMinuteMs;
using testing::PhaseRun;
using testing::PhaseRunOptions;

constexpr long long kFallMs = 5 * kHourMs;
constexpr long long kEndMs = kFallMs + 30 * kMinuteMs;

struct Figures {
  double litres = 0;    // product over the whole run
  double abv = 0;       // its strength
  double late_abv = 0;  // strength of what went in after the third hour
  double late_litres = 0;
  long long stop_minute = -1;  // the tank limit's stop, -1 for none
  int last_threshold = 0;
  // The packing over the last hour of take-off, moved back to 1013 hPa by
  // the boiling point: where the column works against its own body.
  double packing_at_normal = 0;
  // Take-off ticks after the first hour with the packing further than 0.25
  // degrees from the threshold in force.
  double off_band_share = 0;
};

double abv_of(double ethanol, double water) {
  return ethanol + water > 0 ? sim::abv_from_mole_fraction(ethanol / (ethanol + water)) : 0;
}

double litres_of(double ethanol, double water) {
  return ethanol * sim::kEthanolMolarMassG / sim::kEthanolDensityGPerL +
         water * sim::kWaterMolarMassG / sim::kWaterDensityGPerL;
}

struct RunCase {
  const char* name;
  bool phases;
  sim::PressurePlan pressure;
  bool barometer;
};

Figures run_with(const RunCase& k) {
  testing::TempDir sysfs;
  PhaseRunOptions o;
  o.phases = k.phases;
  o.pressure = k.pressure;
  if (k.barometer) o.pressure_dir = sysfs.path().string();
  PhaseRun run(o);
  inputs::IioBarometer iio(sysfs.path().string());
  if (k.barometer) run.attach(&iio);
  run.start();
  run.run(3 * kHourMs);
  const auto early = run.model().state();
  run.run(kEndMs);
  const auto& end = run.model().state();
  Figures f;
  f.litres = run.model().product_litres();
  f.abv = run.model().product_abv();
  const double e = end.product_ethanol - early.product_ethanol;
  const double w = end.product_water - early.product_water;
  f.late_abv = abv_of(e, w);
  f.late_litres = litres_of(e, w);
  f.stop_minute = run.stop_ms < 0 ? -1 : run.stop_ms / kMinuteMs;
  f.last_threshold = run.s().V(2).value();
  const long long last_ms = run.ticks.empty() ? 0 : run.ticks.back().ms;
  double sum = 0;
  int n = 0, m = 0, off = 0;
  for (const auto& t : run.ticks) {
    if (t.ms > last_ms - kHourMs) {
      sum += t.packing - (sim::ethanol_boiling_c(t.pressure_hpa) -
                          sim::ethanol_boiling_c(sim::kNormalPressureHpa));
      ++n;
    }
    if (t.ms < kHourMs) continue;
    ++m;
    if (std::abs(t.packing - t.threshold / 10.0) > 0.25) ++off;
  }
  f.packing_at_normal = n ? sum / n : 0;
  f.off_band_share = m ? static_cast<double>(off) / m : 1;
  for (const auto& [key, value] : {std::pair{"litres", f.litres},
                                   {"abv", f.abv},
                                   {"late_abv", f.late_abv},
                                   {"late_litres", f.late_litres},
                                   {"stop_minute", double(f.stop_minute)},
                                   {"last_threshold", double(f.last_threshold)},
                                   {"packing_at_normal", f.packing_at_normal},
                                   {"off_band_share", f.off_band_share}})
    ::testing::Test::RecordProperty(std::string(k.name) + "_" + key, std::to_string(value));
  return f;
}

TEST(PressureFall, TheCorrectedThresholdKeepsTheColumnOnItsBodyWhereTheOthersLeaveIt) {
  const sim::PressurePlan still{1013, 1013, 0}, falling{1013, 993, kFallMs},
      rising{1013, 1033, kFallMs};
  const Figures fixed_still = run_with({"fixed_still", false, still, false});
  const Figures fixed = run_with({"fixed_falling", false, falling, false});
  const Figures fixed_rising = run_with({"fixed_rising", false, rising, false});
  const Figures learned_still = run_with({"learned_still", true, still, false});
  const Figures learned = run_with({"learned_falling", true, falling, false});
  const Figures corrected = run_with({"corrected_falling", true, falling, true});

  // A fixed threshold holds the packing at 78.7 whatever the pressure: in
  // falling pressure the column works ever further above its body (by the
  // stop, after three hours, some 12 hPa or 0.3 degrees), in rising
  // pressure ever closer to it.
  // Measured: 78.68 in still air, 78.88 falling (the tank limit comes 35
  // minutes sooner, the spirit 0.4 % weaker), 78.39 rising, where the
  // take-off has all but stopped for good after the third hour (0.02 l).
  EXPECT_GT(fixed.packing_at_normal, fixed_still.packing_at_normal + 0.15);
  EXPECT_LT(fixed.abv, fixed_still.abv - 0.2);
  EXPECT_LT(fixed_rising.packing_at_normal, fixed_still.packing_at_normal - 0.2);
  EXPECT_LT(fixed_rising.late_litres, 0.05);
  // A learned threshold without correction does the same (measured 78.39
  // still, 78.72 falling), and what goes in late is weaker (95.1 % against
  // 94.4 %).
  EXPECT_GT(learned.packing_at_normal, learned_still.packing_at_normal + 0.3);
  EXPECT_LT(learned.late_abv, learned_still.late_abv - 0.5);
  // With the correction the threshold comes down with the boiling point,
  // the packing stays near its body (78.48: the hysteresis trails by up to
  // 0.075 degrees) and in its band, and the late spirit stays stronger
  // (94.9 %).
  EXPECT_NEAR(corrected.packing_at_normal, learned_still.packing_at_normal, 0.15);
  EXPECT_NEAR(corrected.last_threshold, learned_still.last_threshold - 4, 1);
  EXPECT_GT(corrected.late_abv, learned.late_abv + 0.3);
  EXPECT_LT(corrected.off_band_share, 0.1);
}

// A run learned and taking off under the barometer, then a fault of it.
class FailingBarometer : public ::testing::TestWithParam<const char*> {};

TEST_P(FailingBarometer, KeepsTheLastThresholdAndSaysSoOnce) {
  testing::TempDir sysfs;
  PhaseRunOptions o;
  o.pressure = {1013, 993, kFallMs};
  o.pressure_dir = sysfs.path().string();
  PhaseRun run(o);
  inputs::IioBarometer iio(sysfs.path().string());
  run.attach(&iio);
  run.start();
  run.run(130 * kMinuteMs);
  ASSERT_EQ(run.c().phases.phase, RunPhase::Takeoff);
  ASSERT_FALSE(run.events_of("pressure correction").empty());

  const std::string fault = GetParam();
  run.stop_barometer_file();
  if (fault == "missing") std::filesystem::remove_all(sysfs.path() / "iio:device0");
  // About 9 hPa above the last reading, from one reading to the next.
  if (fault == "jump")
    testing::write_file(sysfs.file("iio:device0/in_pressure_input"), "101.000000\n");
  const int threshold = run.s().V(2).value();
  run.run(160 * kMinuteMs);

  EXPECT_EQ(run.s().V(2).value(), threshold);
  EXPECT_TRUE(run.s().Timer1.enabled());
  const auto said = run.events_of("barometer");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(fault == "jump" ? "скачок" : "нет показаний"), std::string::npos)
      << said[0];
  EXPECT_TRUE(run.c().phases.correction_stopped);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingBarometer, ::testing::Values("missing", "jump"));

}  // namespace
}  // namespace fluvert
