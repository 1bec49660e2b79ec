#include "control/manual.h"

#include <string>

#include "port/lift.h"
#include "regulation/pwm.h"
#include "regulation/texts.h"
#include "settings/settings_file.h"
#include "state/errors.h"

namespace fluvert {

namespace {

using namespace takeoff_text;

// The buttons move the rate by a fixed 1 %, whatever step_up and step_d say.
inline constexpr double kButtonStep = 1000;

// Applies change to the rate, or tells the operator that otb holds no number
// and leaves everything as it is.
template <class Change>
void change_rate(Core& c, const char* button, Change change) {
  double rate = 0;
  if (!try_locale_number(c.s.otb, c.fmt, rate)) {
    c.s.News = kRateNotNumber + capped_message(c.s.otb) + "\"";
    return;
  }
  c.s.otb = c.text(change(rate));
  c.note("take-off",
         std::string(button) + ": " + kRate + c.text(leading_number(c.s.otb) / 1000) + "%");
}

void change_delay(Core& c, const char* button, double delay) {
  c.s.time3 = c.text(delay);
  // A delay in progress is dropped, so the next decision is not held back by it.
  c.s.Timer3.set_enabled(false);
  c.note("take-off", std::string(button));
}

}  // namespace

void otbor_up_button_click(Core& c) {
  ControlState& s = c.s;
  if (s.liquid) {
    // Lowering the lift is the direction of more take-off.
    lift_down(c);
    c.note("take-off", kMoreTakeoff);
  } else if (s.par) {
    change_delay(c, kMoreTakeoff, leading_number(s.time3) + leading_number(s.step_up));
  } else if (s.SHIM) {
    change_rate(c, kMoreTakeoff, [](double rate) {
      const double raised = rate + kButtonStep;
      return raised <= kFullRate ? raised : kFullRate;
    });
  }
}

void otbor_down_button_click(Core& c) {
  ControlState& s = c.s;
  if (s.liquid) {
    lift_up(c);
    c.note("take-off", kLessTakeoff);
  } else if (s.par) {
    const double shortened = leading_number(s.time3) - leading_number(s.step_d);
    change_delay(c, kLessTakeoff, shortened < 0 ? 0 : shortened);
  } else if (s.SHIM) {
    change_rate(c, kLessTakeoff, [](double rate) {
      const double lowered = rate - kButtonStep;
      return lowered >= 0 ? lowered : 0;
    });
  }
}

void manual_otb_Ch_click(Core& c) {
  const bool on = c.s.manual_otb_Ch.checked();
  c.s.manual_otb.enabled = on;
  c.s.manual_otb_1.enabled = on;
}

void manual_otb_change(Core& c) { c.s.manual_otb_1.text = whole_text(c.s.manual_otb.value()); }

void dopusk_change(Core& c) {
  c.s.dopusk1.text = c.text(c.s.dopusk.value() / 10.0);
  apply_settings(c);
}

}  // namespace fluvert
