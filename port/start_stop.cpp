#include "port/start_stop.h"

#include "port/lpt.h"
#include "port/switching.h"

namespace fluvert {

namespace {

const char* const kSystemStopped = "СИСТЕМА ОСТАНОВЛЕНА";

// The timers that could switch the valve again or start a tick.
void stop_timers(ControlState& s) {
  for (Timer* t : {&s.Timer1, &s.Timer3, &s.Timer8, &s.Timer9}) t->set_enabled(false);
}

}  // namespace

void Stop_sys_button_click(Core& c) {
  c.s.stop_reason = kStoppedByUser;
  system_stop(c);
  c.s.otb = "0";
}

void remote_stop(Core& c) {
  if (!system_running(c)) return;
  c.s.stop_reason = kStoppedRemotely;
  system_stop(c);
  c.s.otb = "0";
}

void system_stop(Core& c) {
  ControlState& s = c.s;
  // A port message box opened by the writes below lets timer events through;
  // with these timers already off, no tick and no PWM phase end can reopen the
  // valve in the middle of the stop.
  stop_timers(s);
  otkl(c);
  otkl2(c);
  // A pulse in progress ends with its own Timer7 tick.
  if (s.Ch_pulse.value() == 0) set_role_pins(s, s.puls, "0");
  set_role_pins(s, s.ss, "1");
  LPT_set(c);
  stop_timers(s);
  s.News = std::string(kSystemStopped) + kCrLf + s.stop_reason;
  c.stopped_at_ms = c.now_ms();
  c.note("system stop", s.stop_reason);
}

}  // namespace fluvert
