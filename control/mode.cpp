#include "control/mode.h"

#include "regulation/texts.h"
#include "settings/settings_file.h"

namespace fluvert {

namespace {

enum class Mode { Liquid, Par, Shim };

// The tolerance and manual-rate controls serve PWM take-off only.
void enable_pwm_controls(ControlState& s, bool pwm) {
  s.dopusk.enabled = pwm;
  s.dopusk1.enabled = pwm;
  s.Dopusk2.enabled = pwm;
  if (!pwm || s.manual_otb_Ch.checked()) {
    s.manual_otb.enabled = pwm;
    s.manual_otb_1.enabled = pwm;
  }
  s.manual_otb_2.enabled = pwm;
  s.manual_otb_Ch.enabled = pwm;
}

void choose_mode(Core& c, Mode mode) {
  ControlState& s = c.s;
  // No timer of the mode being left may switch the valve afterwards. Timer4
  // is left to end its cooling pulse: it only closes the valve.
  if (mode != Mode::Par) s.Timer3.set_enabled(false);
  if (mode != Mode::Shim) {
    s.Timer8.set_enabled(false);
    s.Timer9.set_enabled(false);
  }
  s.liquid = mode == Mode::Liquid;
  s.par = mode == Mode::Par;
  s.SHIM = mode == Mode::Shim;

  s.time3 = s.time3_def;
  s.peregrev = s.peregrev_def;
  s.voda_vkl = s.voda_vkl_def;
  s.stab_temp = "0";
  s.otb = "0";

  enable_pwm_controls(s, mode == Mode::Shim);

  using namespace takeoff_text;
  c.note("mode", mode == Mode::Liquid ? kLiquid : mode == Mode::Par ? kPar : kShim);
}

}  // namespace

void liquid_click(Core& c) { choose_mode(c, Mode::Liquid); }
void par_click(Core& c) { choose_mode(c, Mode::Par); }
void SHIM_click(Core& c) { choose_mode(c, Mode::Shim); }

void opstop_click(Core& c, int i) {
  ControlState& s = c.s;
  bool& chosen = s.opstop(i);  // an item that does not exist changes nothing
  for (int k = 1; k <= 3; ++k) s.opstop(k) = false;
  chosen = true;
  // A row the target leaves out is not read and takes part in no check.
  set_row_enabled(s, 1, !s.opstop(2));
  set_row_enabled(s, 2, !s.opstop(1));
  c.note("target", takeoff_text::kTarget[i]);
  apply_settings(c);
}

}  // namespace fluvert
