#include "regulation/steam.h"

#include <cmath>
#include <string>

#include "log/log_reader.h"
#include "port/switching.h"
#include "regulation/regulation.h"
#include "regulation/texts.h"
#include "state/countdowns.h"
#include "state/errors.h"

namespace fluvert {

namespace {

using namespace takeoff_text;

inline constexpr Rgb kCoolingOffBack{255, 200, 200};

void stop_cooling_timers(ControlState& s) {
  s.Timer3.set_enabled(false);
  s.Timer4.set_enabled(false);
}

void stop_cooling_timers(Core& c) { stop_cooling_timers(c.s); }

// Outside a pulse the valve is closed.
void close_outside_pulse(Core& c) {
  const bool valve_open = c.num(c.s.Klapan_status) == 1;
  if (!c.s.Timer4.enabled() && valve_open) otkl(c);
}

// Above threshold: cool at once and shorten the delay. In maximum cooling
// no delay and no pulse end is armed: the valve stays open.
void above(Core& c, double& delay) {
  ControlState& s = c.s;
  s.stab_temp = "0";
  vkl(c);
  // The gate only thins out the shortening; the pulse above is given anyway.
  const bool gated = delay != 0 && s.wait_ch.checked();
  if (!gated || wait_gate(c)) {
    const double step_d = leading_number(s.step_d);
    if (delay >= step_d) {
      delay -= step_d;
      arm_cooling_delay(c, delay);
    } else {
      // The delay cannot shrink further: the valve stays open and the
      // overheat countdown runs towards the stop the supervision makes at 0.
      vkl(c);
      delay = 0;
      s.peregrev = c.text(count_value(c, s.peregrev, kPeregrevLabel) - 1);
      s.News = std::string(kMaxCooling) + kCrLf + kUntilStop + s.peregrev + kCycles;
      stop_cooling_timers(s);
      c.note("maximum cooling", s.News);
      return;
    }
  }
  start_cooling_delay(c);
  s.Timer4.set_enabled(true);
}

// Below threshold or steady: a decision is taken only once the previous
// delay and pulse are over.
BlockResult not_above(Core& c, double& delay, bool below) {
  ControlState& s = c.s;
  if (s.Timer3.enabled() || s.Timer4.enabled()) return BlockResult::GoToSupervision;
  s.peregrev = count_restart(c, s.peregrev_def, kCountDesignDefault);
  if (below) {
    delay += leading_number(s.step_up);
    s.stab_temp = "0";
  } else {
    s.stab_temp = c.text(c.num(s.stab_temp) + 1);
  }
  arm_cooling_delay(c, delay);
  start_cooling_delay(c);
  return BlockResult::Continue;
}

}  // namespace

void arm_cooling_delay(Core& c, double delay_ms) {
  ControlState& s = c.s;
  if (delay_ms <= kMinuteMs) {
    s.Timer3.set_interval(whole_ms(delay_ms, s.Timer3.name));
    s.cooling_delay_count = "0";
    return;
  }
  const double minutes = std::ceil(delay_ms / kMinuteMs) - 1;
  s.cooling_delay_count = c.text(minutes);
  s.Timer3.set_interval(whole_ms(delay_ms - minutes * kMinuteMs, s.Timer3.name));
}

void start_cooling_delay(Core& c) {
  c.s.Timer3.set_enabled(true);
  if (c.s.Timer3.interval() == 0) Timer3_tick(c);
}

BlockResult steam_takeoff(Core& c) {
  ControlState& s = c.s;
  double delay = leading_number(s.time3);

  // Without a reading the column is cooled until the reading returns.
  constexpr BlockOpening kOpening{vkl, stop_cooling_timers, close_outside_pulse, true, false};
  const Opening opening = block_opening(c, kOpening);
  if (opening != Opening::Regulate) return opening_result(opening);

  s.Timer4.set_interval(whole_ms(leading_number(s.voda_vkl), s.Timer4.name));
  const Governing g = governing_test(c);
  if (g == Governing::Above) {
    above(c, delay);
  } else if (not_above(c, delay, g == Governing::Below) == BlockResult::GoToSupervision) {
    return BlockResult::GoToSupervision;
  }
  s.time3 = c.text(delay);
  return BlockResult::Continue;
}

void stability_step(Core& c) {
  ControlState& s = c.s;
  if (c.num(s.stab_temp) != 10) return;
  s.time3 = c.text(leading_number(s.time3) + leading_number(s.step_up));
  s.stab_temp = "0";
}

void Timer3_tick(Core& c) {
  ControlState& s = c.s;
  const double minutes = c.num(s.cooling_delay_count);
  if (minutes != 0) {
    s.cooling_delay_count = c.text(minutes - 1);
    s.Timer3.set_interval(static_cast<long long>(kMinuteMs));
    return;
  }
  vkl(c);
  s.Timer4.set_enabled(true);
  s.Timer3.set_enabled(false);
}

void Timer4_tick(Core& c) {
  ControlState& s = c.s;
  // After a system stop the stop message must stay in News: it tells the
  // operator why the column stopped. The pulse still ends with the valve closed.
  if (!s.Timer1.enabled()) {
    const std::string stop_message = s.News;
    otkl(c);
    s.Timer4.set_enabled(false);
    s.News = stop_message;
    return;
  }
  otkl(c);
  double delay = 0;
  if (!try_locale_number(s.time3, c.fmt, delay)) {
    // This tick runs outside the control tick's error trap.
    s.Timer4.set_enabled(false);
    s.News = kDelayNotNumber + capped_message(s.time3) + "\"";
    return;
  }
  s.time3_S = c.text(delay / 1000);
  s.News_back = kCoolingOffBack;
  s.News = std::string(kCoolingOff) + kCrLf + s.time3_S + kCrLf + kSeconds;
  s.Timer4.set_enabled(false);
}

}  // namespace fluvert
