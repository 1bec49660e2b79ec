#include "control/handlers.h"

#include "control/manual.h"
#include "control/tick.h"
#include "port/lift.h"
#include "port/switching.h"
#include "regulation/pwm.h"
#include "regulation/steam.h"
#include "settings/parameters_panel.h"

namespace fluvert {

void bind_handlers(Core& c) {
  ControlState& s = c.s;
  struct Binding {
    Timer& timer;
    void (*tick)(Core&);
  };
  Binding bindings[] = {
      {s.Timer1, Timer1_tick}, {s.Timer2, Timer2_tick}, {s.Timer3, Timer3_tick},
      {s.Timer4, Timer4_tick}, {s.Timer5, Timer5_tick}, {s.Timer6, Timer6_tick},
      {s.Timer7, Timer7_tick}, {s.Timer8, Timer8_tick}, {s.Timer9, Timer9_tick},
  };
  Core* core = &c;
  for (auto& b : bindings) {
    auto* tick = b.tick;
    b.timer.on_tick = [core, tick] { tick(*core); };
  }
  for (int i = 1; i <= 5; ++i) s.V(i).on_change = [core, i] { V_change(*core, i); };
  s.Interval.on_change = [core] { Interval_change(*core); };
  s.hot.on_change = [core] { hot_change(*core); };
  s.dopusk.on_change = [core] { dopusk_change(*core); };
  s.manual_otb.on_change = [core] { manual_otb_change(*core); };
}

}  // namespace fluvert
