#include <gtest/gtest.h>

#include "control/tick.h"
#include "output/lpt.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

TEST(Foundation, FreshCoreHoldsInitialValues) {
  testing::Rig rig;
  auto& s = rig.s();
  EXPECT_EQ(s.T(1).text, "55");
  EXPECT_EQ(s.V(2).value(), 770);
  EXPECT_TRUE(s.liquid);
  EXPECT_TRUE(s.opstop(3));
  EXPECT_TRUE(s.da(1));
  EXPECT_TRUE(s.na(2));
  EXPECT_FALSE(any_checked(s.ps));
  EXPECT_EQ(s.caption, "Флюверт");
  EXPECT_EQ(s.Timer1.interval(), 2000);
  EXPECT_FALSE(s.Timer1.enabled());
}

TEST(Foundation, Timer2FiresOnce400msAfterCreation) {
  testing::Rig rig;
  rig.clock.advance(399);
  EXPECT_EQ(rig.s().caption, "Флюверт");
  rig.clock.advance(1);
  EXPECT_EQ(rig.s().caption, "           Флюверт");
  rig.clock.advance(5000);
  EXPECT_EQ(rig.s().caption, "           Флюверт");
}

}  // namespace
}  // namespace fluvert
