#include "control/manual.h"

#include <gtest/gtest.h>

#include "control/mode.h"
#include "tests/support/takeoff_fixture.h"

namespace fluvert {
namespace {

using testing::TakeoffTest;
using Click = void (*)(Core&);

struct RateButtonCase {
  const char* name;
  Click click;
  const char* otb;
  const char* otb_after;
};

class RateButtonTest : public TakeoffTest, public ::testing::WithParamInterface<RateButtonCase> {};

TEST_P(RateButtonTest, MovesThePwmRateByOnePercentWithinItsLimits) {
  const auto& p = GetParam();
  SHIM_click(c);
  s.step_up = "5000";  // the buttons' step is always 1 %
  s.step_d = "4000";
  s.otb = p.otb;
  p.click(c);
  EXPECT_EQ(s.otb, p.otb_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RateButtonTest,
    ::testing::Values(RateButtonCase{"up", otbor_up_button_click, "20000", "21000"},
                      RateButtonCase{"up_to_the_limit", otbor_up_button_click, "99500", "100000"},
                      RateButtonCase{"up_at_the_limit", otbor_up_button_click, "100000", "100000"},
                      RateButtonCase{"down", otbor_down_button_click, "20000", "19000"},
                      RateButtonCase{"down_to_0", otbor_down_button_click, "1000", "0"},
                      RateButtonCase{"down_below_0", otbor_down_button_click, "500", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakeoffTest, RateThatIsNoNumberIsLeftAsItIsAndReported) {
  SHIM_click(c);
  s.otb = "20 000";
  for (Click click : {otbor_up_button_click, otbor_down_button_click}) {
    s.News.clear();
    click(c);
    EXPECT_EQ(s.otb, "20 000");
    EXPECT_NE(s.News.find("\"20 000\""), std::string::npos) << s.News;
  }
}

struct DelayButtonCase {
  const char* name;
  Click click;
  const char* time3;
  const char* time3_after;
};

class DelayButtonTest : public TakeoffTest,
                        public ::testing::WithParamInterface<DelayButtonCase> {};

TEST_P(DelayButtonTest, ChangesTheCoolingDelayAndDropsTheOneInProgress) {
  const auto& p = GetParam();
  par_click(c);
  s.step_up = "1000";
  s.step_d = "4000";
  s.time3 = p.time3;
  for (Timer* t : {&s.Timer3, &s.Timer4}) {
    t->set_interval(5000);
    t->set_enabled(true);
  }
  p.click(c);
  EXPECT_EQ(s.time3, p.time3_after);
  EXPECT_FALSE(s.Timer3.enabled());
  EXPECT_TRUE(s.Timer4.enabled()) << "a pulse in progress ends on its own";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelayButtonTest,
    ::testing::Values(DelayButtonCase{"up", otbor_up_button_click, "2000", "3000"},
                      DelayButtonCase{"down", otbor_down_button_click, "10000", "6000"},
                      DelayButtonCase{"down_below_0", otbor_down_button_click, "3000", "0"},
                      DelayButtonCase{"no_number_reads_0", otbor_up_button_click, "abc", "1000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakeoffTest, LiquidButtonsMoveTheLift) {
  s.lu(3) = true;  // pin 4
  s.ld(4) = true;  // pin 5
  otbor_up_button_click(c);
  EXPECT_EQ(testing::pin_text(s).substr(2, 2), "01") << "more take-off lowers the lift";
  rig.clock.advance(1000);
  otbor_down_button_click(c);
  EXPECT_EQ(testing::pin_text(s).substr(2, 2), "10");
}

TEST_F(TakeoffTest, ManualRateSwitchEnablesTheScrollBarAndItsLabel) {
  SHIM_click(c);
  for (int value : {1, 0, 2}) {
    s.manual_otb_Ch.set(value);
    manual_otb_Ch_click(c);
    EXPECT_EQ(s.manual_otb.enabled, value == 1);
    EXPECT_EQ(s.manual_otb_1.enabled, value == 1);
    EXPECT_TRUE(s.manual_otb_2.enabled);
  }
  s.manual_otb.set(35);
  EXPECT_EQ(s.manual_otb_1.text, "35");
}

class ToleranceCommaTest : public TakeoffTest {
 protected:
  ToleranceCommaTest() : TakeoffTest(',') {}
};

TEST_F(ToleranceCommaTest, ToleranceIsShownInDegreesAndStored) {
  s.dopusk.set(15);
  EXPECT_EQ(s.dopusk1.text, "1,5");
  EXPECT_EQ(leading_number(settings_line(109)), 15);
}

}  // namespace
}  // namespace fluvert
