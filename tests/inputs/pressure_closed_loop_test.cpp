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
  double litres = 0;       // product over the whole run
  double late_abv = 0;     // strength of what went in over the last 2.5 hours
  double late_litres = 0;  // and how much that was
  int last_threshold = 0;
  double off_band_share = 0;  // take-off ticks with the packing off its threshold by 0.25+
};

double abv_of(double ethanol, double water) {
  return ethanol + water > 0 ? sim::abv_from_mole_fraction(ethanol / (ethanol + water)) : 0;
}

double litres_of(double ethanol, double water) {
  return ethanol * sim::kEthanolMolarMassG / sim::kEthanolDensityGPerL +
         water * sim::kWaterMolarMassG / sim::kWaterDensityGPerL;
}

Figures run_with(bool phases, bool falling, bool barometer, const char* name) {
  testing::TempDir sysfs;
  PhaseRunOptions o;
  o.phases = phases;
  if (falling)
    o.pressure = {1013, 993, kFallMs};
  else
    o.pressure = {1013, 1013, 0};
  if (barometer) o.pressure_dir = sysfs.path().string();
  PhaseRun run(o);
  inputs::IioBarometer iio(sysfs.path().string());
  if (barometer) run.attach(&iio);
  run.start();
  run.run(3 * kHourMs);
  const auto early = run.model().state();
  run.run(kEndMs);
  const auto& end = run.model().state();
  Figures f;
  f.litres = run.model().product_litres();
  const double e = end.product_ethanol - early.product_ethanol;
  const double w = end.product_water - early.product_water;
  f.late_abv = abv_of(e, w);
  f.late_litres = litres_of(e, w);
  f.last_threshold = run.s().V(2).value();
  int n = 0, off = 0;
  for (const auto& t : run.ticks) {
    if (t.ms < kHourMs) continue;
    ++n;
    if (std::abs(t.packing - t.threshold / 10.0) > 0.25) ++off;
  }
  f.off_band_share = n ? static_cast<double>(off) / n : 1;
  for (const auto& [key, value] : {std::pair{"litres", f.litres},
                                   {"late_abv", f.late_abv},
                                   {"late_litres", f.late_litres},
                                   {"last_threshold", double(f.last_threshold)},
                                   {"off_band_share", f.off_band_share}})
    ::testing::Test::RecordProperty(std::string(name) + "_" + key, std::to_string(value));
  return f;
}

TEST(PressureFall, TheCorrectedThresholdKeepsTheProductWhereTheUncorrectedOnesLoseIt) {
  const Figures fixed_still = run_with(false, false, false, "fixed_still");
  const Figures fixed = run_with(false, true, false, "fixed_falling");
  const Figures learned_still = run_with(true, false, false, "learned_still");
  const Figures learned = run_with(true, true, false, "learned_falling");
  const Figures corrected = run_with(true, true, true, "corrected_falling");

  // The fixed threshold in still air ends at the tank limit within three
  // hours; in falling pressure it runs on (the figures go to the report).
  EXPECT_GE(fixed.litres, fixed_still.litres);
  // A learned threshold without correction runs on into weaker spirit as
  // the boiling point falls under it ...
  EXPECT_LT(learned.late_abv, learned_still.late_abv - 0.5);
  // ... and with the correction it comes down with the boiling point by
  // four tenths, and what goes in late stays stronger.
  EXPECT_GT(corrected.late_abv, learned.late_abv + 0.3);
  EXPECT_NEAR(corrected.last_threshold, learned_still.last_threshold - 4, 1);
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
