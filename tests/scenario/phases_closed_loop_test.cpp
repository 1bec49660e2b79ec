// The run phases against the simulated column from a cold pot: no take-off
// while the column heats and works on itself, then a learned threshold
// through the apply routine, and a whole run on it.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "phases/set_point.h"
#include "tests/support/phases_loop.h"

namespace fluvert {
namespace {

using testing::kHourMs;
using testing::kMinuteMs;
using testing::PhaseRun;
using testing::PhaseRunOptions;

struct ModeCase {
  const char* name;
  testing::Click mode;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class PhasesFromColdStart : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PhasesFromColdStart, HoldTheTakeoffUntilTheColumnHasHeldStillThenLearn) {
  PhaseRunOptions o;
  o.mode = GetParam().mode;
  PhaseRun run(o);
  run.start();
  run.run(5 * kHourMs);

  const auto* settling = run.first_in(RunPhase::Settling);
  const auto* takeoff = run.first_in(RunPhase::Takeoff);
  ASSERT_TRUE(settling && takeoff);
  // Heating ends when the packing passes 75 degrees; working on itself lasts
  // at least the hold time from there.
  EXPECT_GT(settling->packing, 75);
  EXPECT_GE(takeoff->ms - settling->ms, 20 * kMinuteMs);
  // No product before the phase of take-off: every tick before it has the
  // valve on the side that takes nothing.
  const bool steam = GetParam().mode == par_click;
  for (const auto& t : run.ticks) {
    if (t.ms >= takeoff->ms) break;
    ASSERT_EQ(t.valve_open, steam) << t.ms;
  }

  // The learned temperature is the mean of the readings the column held
  // still over; the threshold that plus 0.10, to the tenth.
  double sum = 0;
  int n = 0;
  for (const auto& t : run.ticks)
    if (t.ms > takeoff->ms - 20 * kMinuteMs && t.ms < takeoff->ms) sum += t.packing, ++n;
  const RowTrack& packing = run.c().phases.rows[1];
  ASSERT_TRUE(packing.learned);
  EXPECT_NEAR(packing.learned_c, sum / n, 0.03);
  EXPECT_EQ(run.s().V(2).value(), learned_threshold_tenths(packing.learned_c, 10));
  EXPECT_EQ(takeoff->threshold, run.s().V(2).value());
  // The threshold went through the apply routine: the file has it.
  EXPECT_NE(testing::read_file(run.c().settings_path).find(std::to_string(run.s().V(2).value())),
            std::string::npos);
  const auto learned = run.events_of("learned set point");
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_NE(learned[0].find("дельта 0.10 °C"), std::string::npos) << learned[0];
  EXPECT_EQ(run.events_of("run phase").size(), 3u);

  // And the take-off goes on on the learned threshold, closer to the body
  // than the hand-set 78.7, so slower and stronger: measured 2.0 l (liquid)
  // and 1.7 l (PWM) at 95 % in the first five hours.
  EXPECT_GT(run.model().product_litres(), 1.2);
  EXPECT_GT(run.model().product_abv(), 94);
  ::testing::Test::RecordProperty("settling_minute", std::to_string(settling->ms / kMinuteMs));
  ::testing::Test::RecordProperty("takeoff_minute", std::to_string(takeoff->ms / kMinuteMs));
  ::testing::Test::RecordProperty("learned_c", std::to_string(packing.learned_c));
  ::testing::Test::RecordProperty("product_litres", std::to_string(run.model().product_litres()));
  ::testing::Test::RecordProperty("product_abv", std::to_string(run.model().product_abv()));
}

INSTANTIATE_TEST_SUITE_P(Modes, PhasesFromColdStart,
                         ::testing::Values(ModeCase{"liquid", liquid_click},
                                           ModeCase{"pwm", SHIM_click}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert
