#include "port/lift.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using Rows = std::vector<testing::RecordingTrace::Row>;
using testing::pin_text;

// lu(6) is pin(5) (byte 32), ld(2) is pin(1) (byte 2).
struct LiftRig : testing::Rig {
  explicit LiftRig(char decimal = '.') : Rig(decimal) {
    s().lu(6) = true;
    s().ld(2) = true;
    c().events = &events;
  }
  testing::RecordingEvents events;
};

TEST(Lift, DefaultsRaiseEachPinForItsDistanceTimesSpeed) {
  LiftRig rig;
  lift_up(rig.c());
  EXPECT_EQ(pin_text(rig.s()), "00000100");
  rig.clock.advance(6000);
  lift_down(rig.c());
  rig.clock.advance(6000);
  EXPECT_EQ(rig.trace.rows, (Rows{{0, 32}, {4000, 0}, {6000, 2}, {7000, 0}}));
  EXPECT_FALSE(rig.s().Timer5.enabled());
  EXPECT_FALSE(rig.s().Timer6.enabled());
  EXPECT_EQ(rig.events.events, (std::vector<testing::RecordingEvents::Event>{
                                   {"lift up", "4000 мс"}, {"lift down", "1000 мс"}}));
}

struct TimeCase {
  const char* name;
  char decimal;
  const char* speed;
  const char* distance;
  long long ms;
};

class MovementTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(MovementTime, ProductWrittenInTheLocaleAndReadBack) {
  const auto& p = GetParam();
  LiftRig rig(p.decimal);
  rig.s().lift_speed = p.speed;
  rig.s().lift_up_def = p.distance;
  lift_up(rig.c());
  rig.clock.advance(70000);
  EXPECT_EQ(rig.trace.rows, (Rows{{0, 32}, {p.ms, 0}}));
}

INSTANTIATE_TEST_SUITE_P(
    Lift, MovementTime,
    ::testing::Values(TimeCase{"CommaLocaleTwoAndAHalf", ',', "1000", "2,5", 2500},
                      // 499,5 is read back as 499; 499.5 rounds to the even 500.
                      TimeCase{"CommaLocaleDropsTheFraction", ',', "333", "1,5", 499},
                      TimeCase{"PointLocaleRoundsHalfToEven", '.', "333", "1.5", 500},
                      TimeCase{"LongestTimerInterval", '.', "65535", "1", 65535}),
    [](const auto& info) { return info.param.name; });

struct RefusedCase {
  const char* name;
  const char* speed;
  const char* distance;
  const char* told;  // part of the operator's message
};

class RefusedMovement : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedMovement, StartsNothingAndReportsToTheCaller) {
  const auto& p = GetParam();
  LiftRig rig(',');
  rig.s().lift_speed = p.speed;
  rig.s().lift_up_def = p.distance;
  try {
    lift_up(rig.c());
    ADD_FAILURE() << "no error";
  } catch (const ControlError& e) {
    EXPECT_NE(std::string(e.what()).find(p.told), std::string::npos) << e.what();
  }
  EXPECT_EQ(rig.s().Timer5.interval(), 4000);
  EXPECT_FALSE(rig.s().Timer5.enabled());
  EXPECT_EQ(pin_text(rig.s()), "00000000");
  EXPECT_TRUE(rig.trace.rows.empty());
  EXPECT_TRUE(rig.events.events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lift, RefusedMovement,
    ::testing::Values(RefusedCase{"AboveTheTimerRange", "70000", "4", "время 280000 мс"},
                      RefusedCase{"Negative", "1000", "-1", "время -1000 мс"},
                      RefusedCase{"SpeedNotANumber", "быстро", "4", "1 см, млс: \"быстро\""},
                      RefusedCase{"PointUnderCommaLocale", "1000", "2.5", "вверх, см: \"2.5\""},
                      RefusedCase{"Infinite", "1e300", "1e300", "более 65535"}),
    [](const auto& info) { return info.param.name; });

TEST(Lift, MovementOfNoLengthEndsAtOnce) {
  LiftRig rig;
  lift_up(rig.c());
  rig.clock.advance(1000);
  // A zero distance must not leave the pin high: it ends the movement in
  // progress as well.
  rig.s().lift_up_def = "0";
  lift_up(rig.c());
  EXPECT_FALSE(rig.s().Timer5.enabled());
  lift_up(rig.c());
  rig.clock.advance(10000);
  EXPECT_EQ(rig.trace.rows, (Rows{{0, 32}, {1000, 0}, {1000, 0}}));
}

TEST(Lift, DirectionsRunIndependentlyAndARepeatRestartsTheTiming) {
  LiftRig rig;
  lift_up(rig.c());
  rig.clock.advance(500);
  lift_down(rig.c());
  rig.clock.advance(2500);
  lift_up(rig.c());
  rig.clock.advance(10000);
  EXPECT_EQ(rig.trace.rows, (Rows{{0, 32}, {500, 34}, {1500, 32}, {3000, 32}, {7000, 0}}));
}

}  // namespace
}  // namespace fluvert
