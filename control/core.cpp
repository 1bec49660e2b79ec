#include "control/core.h"

#include "control/tick.h"
#include "output/lift.h"
#include "output/switching.h"
#include "settings/parameters_panel.h"
#include "takeoff/manual.h"
#include "takeoff/pwm.h"
#include "takeoff/steam.h"

namespace fluvert {

Core::Core(const Seams& seams)
    : fmt(seams.fmt),
      port_first(seams.port_first),
      port_second(seams.port_second),
      op(*seams.op),
      starter(*seams.starter),
      trace(seams.trace),
      settings_path(seams.settings_path),
      timers(seams.timers) {
  struct Binding {
    Timer& timer;
    const char* name;
    void (*tick)(Core&);
  };
  Binding bindings[] = {
      {s.Timer1, "Timer1", Timer1_tick}, {s.Timer2, "Timer2", Timer2_tick},
      {s.Timer3, "Timer3", Timer3_tick}, {s.Timer4, "Timer4", Timer4_tick},
      {s.Timer5, "Timer5", Timer5_tick}, {s.Timer6, "Timer6", Timer6_tick},
      {s.Timer7, "Timer7", Timer7_tick}, {s.Timer8, "Timer8", Timer8_tick},
      {s.Timer9, "Timer9", Timer9_tick},
  };
  for (auto& b : bindings) {
    b.timer.name = b.name;
    auto* tick = b.tick;
    b.timer.on_tick = [this, tick] { tick(*this); };
    b.timer.attach(seams.timers);
  }
  for (int i = 1; i <= 5; ++i) s.V(i).on_change = [this, i] { V_change(*this, i); };
  s.Interval.on_change = [this] { Interval_change(*this); };
  s.hot.on_change = [this] { hot_change(*this); };
  s.dopusk.on_change = [this] { dopusk_change(*this); };
  s.manual_otb.on_change = [this] { manual_otb_change(*this); };
}

}  // namespace fluvert
