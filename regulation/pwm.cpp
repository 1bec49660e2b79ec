#include "regulation/pwm.h"

#include <string>

#include "log/log_reader.h"
#include "port/switching.h"
#include "regulation/regulation.h"
#include "regulation/texts.h"

namespace fluvert {

namespace {

using namespace takeoff_text;

void set_rate(Core& c, double rate) {
  const std::string text = c.text(rate);
  if (text == c.s.otb) return;
  c.s.otb = text;
  c.note("rate", kRate + c.text(rate / 1000) + "%");
}

// Stop take-off: the valve stays closed for this cycle.
void stop_takeoff(Core& c) {
  otkl(c);
  c.s.News = kTakeoffStopped;
}

// Hold open: the valve stays open for this cycle.
void hold_open(Core& c) {
  vkl(c);
  c.s.News = kTakeoffMaximum;
}

// Raise the rate by step_up, or to the full rate with the valve held open.
void raise_rate(Core& c, double rate, double step_up) {
  if (rate + step_up < kFullRate) {
    if (wait_gate(c)) set_rate(c, rate + step_up);
    arm_phases(c);
  } else {
    if (wait_gate(c)) set_rate(c, kFullRate);
    hold_open(c);
  }
}

void manual_rate(Core& c, double step_up) {
  const double rate = c.s.manual_otb.value() * 1000.0;
  set_rate(c, rate);
  if (rate + step_up < kFullRate && rate > 0) {
    arm_phases(c);
  } else if (rate == 0) {
    stop_takeoff(c);
    stop_phases(c);
  } else {
    set_rate(c, kFullRate);
    hold_open(c);
    stop_phases(c);
  }
}

void above(Core& c, double rate, double step_d) {
  c.s.stab_temp = "0";
  const double lowered = rate - step_d;
  if (above_threshold(c, c.s.dopusk.value())) {
    // Beyond tolerance: take-off stops for the cycle even when the gate
    // holds the lowering back.
    if (wait_gate(c)) set_rate(c, lowered > 0 ? lowered : 0);
    stop_takeoff(c);
    stop_phases(c);
  } else if (lowered > 0) {
    if (wait_gate(c)) set_rate(c, lowered);
    arm_phases(c);
  } else {
    if (wait_gate(c)) set_rate(c, 0);
    stop_takeoff(c);
    stop_phases(c);
  }
}

void steady(Core& c, double rate, double step_up) {
  const double count = c.num(c.s.stab_temp) + 1;
  c.s.stab_temp = c.text(count);
  if (count == 10) {
    raise_rate(c, rate, step_up);
    c.s.stab_temp = "0";
  } else if (rate + step_up < kFullRate && rate > 0) {
    arm_phases(c);
  } else if (rate == 0) {
    stop_takeoff(c);
  } else {
    if (wait_gate(c)) set_rate(c, kFullRate);
    hold_open(c);
  }
}

void phase_report(Core& c, const char* valve_text) {
  c.s.time3_S = c.text(leading_number(c.s.otb) / 1000);
  // Written into News in place: two edges a cycle write it.
  std::string& news = c.s.News;
  news.assign(kRate);
  news += c.s.time3_S;
  news += '%';
  news += kCrLf;
  news += valve_text;
}

}  // namespace

void arm_phases(Core& c) {
  ControlState& s = c.s;
  const double rate = c.num(s.otb);
  const double cycle_s = s.Interval.value();
  s.Timer8.set_interval(whole_ms((kFullRate - rate) * cycle_s / 100, s.Timer8.name));
  s.Timer9.set_interval(whole_ms(rate * cycle_s / 100, s.Timer9.name));
  // The closed phase is closed also after a cycle that held the valve open
  // or a mode that left it open; otherwise the valve would stay open for the
  // whole cycle.
  if (s.Klapan_status == "1") otkl(c);
  s.Timer8.set_enabled(true);
}

void stop_phases(Core& c) {
  c.s.Timer8.set_enabled(false);
  c.s.Timer9.set_enabled(false);
}

void pwm_takeoff(Core& c) {
  ControlState& s = c.s;
  constexpr BlockOpening kOpening{otkl, stop_phases, nullptr, true, true};
  if (block_opening(c, kOpening) != Opening::Regulate) return;

  // The open phase of the cycle that ends with this tick falls due together
  // with the tick; one still running is ended first, so that it neither runs
  // on into the new closed phase nor closes a valve this tick holds open.
  if (s.Timer9.enabled()) Timer9_tick(c);

  const double step_up = leading_number(s.step_up);
  if (s.manual_otb_Ch.checked() && s.manual_otb_Ch.enabled) return manual_rate(c, step_up);

  const double rate = c.num(s.otb);
  switch (governing_test(c)) {
    case Governing::Above:
      above(c, rate, leading_number(s.step_d));
      break;
    case Governing::Below:
      raise_rate(c, rate, step_up);
      s.stab_temp = "0";
      break;
    case Governing::Steady:
      steady(c, rate, step_up);
      break;
  }
}

void Timer8_tick(Core& c) {
  vkl(c);
  c.s.Timer8.set_enabled(false);
  c.s.Timer9.set_enabled(true);
  phase_report(c, kPhaseOpen);
}

void Timer9_tick(Core& c) {
  otkl(c);
  c.s.Timer9.set_enabled(false);
  phase_report(c, kPhaseClosed);
}

}  // namespace fluvert
