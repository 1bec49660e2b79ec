#include "control/tick.h"

#include <exception>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "phases/phases.h"
#include "port/lpt.h"
#include "regulation/liquid.h"
#include "regulation/pwm.h"
#include "regulation/steam.h"
#include "settings/outside_edit.h"
#include "state/errors.h"
#include "state/news.h"
#include "supervision/safety.h"
#include "supervision/watchdog.h"

namespace fluvert {

namespace {

const char* const kPulseName = "Длина импульса сигнала работы";

class TickGuard {
 public:
  explicit TickGuard(Core& c) : c_(c) { c_.in_tick = true; }
  ~TickGuard() { c_.in_tick = false; }

 private:
  Core& c_;
};

// Not every error is a ControlError, whose description is capped already;
// show_error caps it.
void show_caught(Core& c, const std::exception& e) { show_error(c, e.what()); }

// A log that cannot be read is a stale log: the read error still ends the
// regulating part (News shows it, the take-off blocks are not entered on
// readings that are old), but first the watchdog counts it and the rows show
// that what they hold is old, so the restart and the stop come as they would
// for a frozen time stamp.
void read_log_and_count(Core& c) {
  try {
    log_read(c);
  } catch (const std::exception& e) {
    failed_read_bookkeeping(c, capped_message(e.what()));
    mark_readings_old(c);
    throw;
  }
  staleness_bookkeeping(c);
}

// The regulating part of the tick: the log read, the watchdog's bookkeeping,
// the colouring and the take-off block of the checked mode.
void regulate(Core& c) {
  read_log_and_count(c);
  threshold_colouring(c);
  // The run phases may hold the take-off; while they are off they do nothing.
  if (run_phases_step(c)) return;
  if (c.s.liquid && liquid_takeoff(c) == BlockResult::GoToSupervision) return;
  if (c.s.par && steam_takeoff(c) == BlockResult::GoToSupervision) return;
  stability_step(c);
  if (c.s.SHIM) pwm_takeoff(c);
}

// The run signal and the settings re-read have no trap of their own; an error there (a pulse_time
// that is not a number, an unreadable settings file) must not cost the column its regulation and
// supervision: it is collected, shown once the take-off blocks have written News, and the tick goes
// on.
void untrapped_step(Core& c, void (*step)(Core&), std::string& error) {
  try {
    step(c);
  } catch (const std::exception& e) {
    const std::string what = capped_message(e.what());
    c.note("error", what);
    if (!error.empty()) error += kCrLf;
    error += what;
  }
}

}  // namespace

void run_signal_kick(Core& c) {
  ControlState& s = c.s;
  const bool pulsed = s.Ch_pulse.value() == 1;
  // The pulse length is read before any pin rises: a pin raised without a
  // Timer7 to lower it would turn the pulse into a constant signal.
  double pulse_ms = 0;
  if (pulsed) {
    if (!try_locale_number(s.pulse_time, c.fmt, pulse_ms))
      throw ControlError(std::string(kPulseName) + ": \"" + s.pulse_time + "\" не является числом");
    pulse_ms = round_half_even(pulse_ms);
    if (pulse_ms < 0 || pulse_ms > Timer::kMaxIntervalMs)
      throw ControlError(std::string(kPulseName) + ": \"" + s.pulse_time +
                         "\" мс вне допустимого (от 0 до 65535 мс)");
  }
  // A Timer7 of 0 ms would never fire: a pulse of no length raises nothing.
  if (pulsed && pulse_ms == 0) return;

  for (int i = 1; i <= 8; ++i)
    if (s.puls(i)) s.pin(i - 1) = "1";
  if (pulsed) {
    // The raised pin reaches the port with the tick's next port write.
    s.Timer7.set_interval(static_cast<long long>(pulse_ms));
    s.Timer7.set_enabled(true);
  } else if (s.Ch_pulse.value() == 0) {
    LPT_set(c);
  }
}

SupervisionResult supervision(Core& c) {
  // The errors of the watchdog and of the counts are shown once the pass is
  // over, behind a stop's text too: none of them keeps a later check from
  // being made.
  std::vector<std::string> errors;
  SupervisionResult result = watchdog_decision(c, errors);
  if (result != SupervisionResult::Stopped) result = safety_checks(c, errors);
  add_errors(c, errors);
  return result;
}

void Timer1_tick(Core& c) {
  ++c.ticks;
  // A timer event delivered while a port message box of this tick is open
  // must not start a second tick inside the first.
  if (c.in_tick) return;
  TickGuard guard(c);

  c.s.Shape1 = kActivityRed;
  c.s.Timer2.set_enabled(true);

  std::string early_error;
  untrapped_step(c, run_signal_kick, early_error);
  untrapped_step(c, settings_reread, early_error);

  bool caught = false;
  try {
    regulate(c);
  } catch (const std::exception& e) {
    show_caught(c, e);
    caught = true;
  }
  if (!early_error.empty()) add_news_line(c, early_error);
  for (const std::string& held : c.held_news) add_news_line(c, held);
  c.held_news.clear();

  for (;;) {
    try {
      supervision(c);
      return;
    } catch (const std::exception& e) {
      // After a caught error a further one ends the tick; it is shown behind
      // the first rather than in its place.
      if (caught) {
        c.note("error", capped_message(e.what()));
        add_news_line(c, e.what());
        return;
      }
      show_caught(c, e);
      caught = true;
    }
  }
}

void Timer2_tick(Core& c) {
  c.s.Shape1 = kSystemMenuColour;
  c.s.Timer2.set_enabled(false);
  std::string& caption = c.s.caption;
  caption.insert(0, kCaptionCreep);
  const std::size_t lead = caption.find_first_not_of(' ');
  const std::size_t spaces = lead == std::string::npos ? caption.size() : lead;
  if (spaces > kMaxCaptionLead) caption.erase(0, spaces - kMaxCaptionLead);
}

}  // namespace fluvert
