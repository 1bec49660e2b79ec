#include "state/core.h"

namespace fluvert {

// The timers are named and attached to the host here; what each of them and
// each bar does is bound one layer up, by bind_handlers().
Core::Core(const Seams& seams)
    : fmt(seams.fmt),
      port_first(seams.port_first),
      port_second(seams.port_second),
      op(*seams.op),
      starter(*seams.starter),
      settings_path(seams.settings_path),
      timers(seams.timers) {
  struct Named {
    Timer& timer;
    const char* name;
  };
  Named timers_by_name[] = {
      {s.Timer1, "Timer1"}, {s.Timer2, "Timer2"}, {s.Timer3, "Timer3"},
      {s.Timer4, "Timer4"}, {s.Timer5, "Timer5"}, {s.Timer6, "Timer6"},
      {s.Timer7, "Timer7"}, {s.Timer8, "Timer8"}, {s.Timer9, "Timer9"},
  };
  for (auto& t : timers_by_name) {
    t.timer.name = t.name;
    t.timer.attach(seams.timers);
  }
}

}  // namespace fluvert
