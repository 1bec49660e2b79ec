#include "control/tick.h"

#include <exception>

#include "control/liquid.h"
#include "control/log_reader.h"
#include "control/safety.h"
#include "control/watchdog.h"
#include "output/lpt.h"
#include "settings/outside_edit.h"
#include "takeoff/pwm.h"
#include "takeoff/steam.h"

namespace fluvert {

namespace {

class TickGuard {
 public:
  explicit TickGuard(Core& c) : c_(c) { c_.in_tick = true; }
  ~TickGuard() { c_.in_tick = false; }

 private:
  Core& c_;
};

void show_error(Core& c, const std::exception& e) {
  c.s.News = e.what();
  c.note("error", e.what());
}

// Steps 5 to 8: the log read, the watchdog's bookkeeping, the colouring and
// the take-off block of the checked mode.
void regulate(Core& c) {
  log_read(c);
  staleness_bookkeeping(c);
  threshold_colouring(c);
  if (c.s.liquid && liquid_takeoff(c) == BlockResult::GoToSupervision) return;
  if (c.s.par && steam_takeoff(c) == BlockResult::GoToSupervision) return;
  stability_step(c);
  if (c.s.SHIM) pwm_takeoff(c);
}

}  // namespace

void run_signal_kick(Core& c) {
  for (int i = 1; i <= 8; ++i)
    if (c.s.puls(i)) c.s.pin(i - 1) = "1";
  if (c.s.Ch_pulse.value() == 1) {
    // The raised pin reaches the port with the tick's next port write.
    c.s.Timer7.set_interval(static_cast<long long>(round_half_even(c.num(c.s.pulse_time))));
    c.s.Timer7.set_enabled(true);
  } else if (c.s.Ch_pulse.value() == 0) {
    LPT_set(c);
  }
}

SupervisionResult supervision(Core& c) {
  if (watchdog_decision(c) == SupervisionResult::Stopped) return SupervisionResult::Stopped;
  return safety_checks(c);
}

void Timer1_tick(Core& c) {
  // A timer event delivered while a port message box of this tick is open
  // must not start a second tick inside the first.
  if (c.in_tick) return;
  TickGuard guard(c);

  c.s.Shape1 = kActivityRed;
  c.s.Timer2.set_enabled(true);

  // An error in the run signal or the settings re-read (a pulse_time that is
  // not a number, an unreadable settings file) is shown and the tick goes on:
  // the column is still regulated and supervised.
  try {
    run_signal_kick(c);
  } catch (const std::exception& e) {
    show_error(c, e);
  }
  try {
    settings_reread(c);
  } catch (const std::exception& e) {
    show_error(c, e);
  }

  bool caught = false;
  try {
    regulate(c);
  } catch (const std::exception& e) {
    show_error(c, e);
    caught = true;
  }

  for (;;) {
    try {
      supervision(c);
      return;
    } catch (const std::exception& e) {
      show_error(c, e);
      // A second error, or one after an error of the regulation, ends the tick.
      if (caught) return;
      caught = true;
    }
  }
}

void Timer2_tick(Core& c) {
  c.s.Shape1 = kSystemMenuColour;
  c.s.Timer2.set_enabled(false);
  c.s.caption = kCaptionCreep + c.s.caption;
}

}  // namespace fluvert
