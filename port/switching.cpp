#include "port/switching.h"

#include <string>

#include "port/lpt.h"
#include "port/texts.h"

namespace fluvert {

namespace {

const char* const kCaptionOpen = "СТАРТ";
const char* const kCaptionClosed = "СТОП";
using port_text::kValveClosed;
using port_text::kValveOpen;
const char* const kCoilOn = "Охлаждение змеевика включено";
const char* const kCoilOff = "Охлаждение змеевика выключено";

// The valve message stands alone in steam take-off under automatic control;
// everywhere else it is added behind what the caller has just written. PWM
// take-off writes its own texts.
void valve_news(ControlState& s, const char* message) {
  if (s.SHIM) return;
  if (s.Auto && s.par)
    s.News = message;
  else
    s.News += message;
}

// A register element set to level ("0" or "1") in place.
void set_level(std::string& pin, char level) {
  if (pin.size() == 1)
    pin[0] = level;
  else
    pin.assign(1, level);
}

// One procedure for both directions: `raise` is the role whose pin goes high,
// `lower` the one whose pin goes low. Lowering comes second for each pin, so a
// pin that serves both roles ends low either way.
void switch_valve(Core& c, bool open) {
  ControlState& s = c.s;
  const auto& raise = open ? s.ps : s.pf;
  const auto& lower = open ? s.pf : s.ps;
  s.caption = open ? kCaptionOpen : kCaptionClosed;
  for (int i = 1; i <= 8; ++i) {
    if (raise(i)) set_level(s.pin(i - 1), '1');
    if (lower(i)) set_level(s.pin(i - 1), '0');
  }
  LPT_set(c);
  const char* message = open ? kValveOpen : kValveClosed;
  valve_news(s, message);
  s.News_back = open ? kNewsOpenBack : kNewsClosedBack;
  const char* status = open ? "1" : "0";
  // The liquid block switches the valve on every tick; the journal wants the
  // moments the valve really changed.
  const bool changed = s.Klapan_status != status;
  s.Klapan_status = status;
  if (changed) c.note(open ? "valve open" : "valve close", message);
}

void switch_coil(Core& c, bool on) {
  // The safety check switches the coil on every tick; only a real change of
  // the pin is an event.
  const bool changed = set_role_pins(c.s, c.s.zm, on ? "1" : "0");
  LPT_set(c);
  if (changed) c.note(on ? "coil cooling on" : "coil cooling off", on ? kCoilOn : kCoilOff);
}

}  // namespace

bool set_role_pins(ControlState& s, const Marks<8>& role, const char* level) {
  bool changed = false;
  for (int i = 1; i <= 8; ++i) {
    if (!role(i)) continue;
    std::string& pin = s.pin(i - 1);
    if (pin == level) continue;
    pin = level;
    changed = true;
  }
  return changed;
}

void vkl(Core& c) { switch_valve(c, true); }
void otkl(Core& c) { switch_valve(c, false); }
void vkl2(Core& c) { switch_coil(c, true); }
void otkl2(Core& c) { switch_coil(c, false); }

void Timer7_tick(Core& c) {
  set_role_pins(c.s, c.s.puls, "0");
  c.s.Timer7.set_enabled(false);
  LPT_set(c);
}

}  // namespace fluvert
