// What the steam and PWM blocks share: the governing test, which compares the
// temperatures of the control target with their thresholds, the wait gate
// and the conversion of a computed length to a timer interval.
#pragma once

#include "state/core.h"

namespace fluvert {

enum class Governing { Above, Below, Steady };

// The checked control target: 1 condenser, 2 packing, 3 both. Loading may
// leave no item or two items checked; the lowest checked item governs, and
// with none checked both rows govern, as both rows are then enabled.
int control_target(const ControlState& s);

// A governing temperature over its threshold plus margin_tenths / 10 degrees.
// h + m is formed as V / 10 + margin / 10 in double precision, strictly.
bool above_threshold(const Core& c, int margin_tenths);
bool below_threshold(const Core& c);
// Above is asked first: a tick above threshold is never below or steady.
Governing governing_test(const Core& c);

// The wait gate: true when the change asked for in this tick is to be made.
// With wait_ch checked only every (wait_def + 1)-th asking tick passes.
bool wait_gate(Core& c);

// What every take-off block does first, in this order: without a reading
// (a row in use reads 0) the valve goes to the block's safe side and the
// block ends; the operator's stop and start commands hold the valve closed or
// open and the block ends; without Auto the block has nothing to do.
struct BlockOpening {
  void (*without_reading)(Core&);  // otkl, or vkl where the column is cooled
  void (*stop_timers)(Core&);      // the block's own timers; null for none
  void (*before_manual)(Core&);    // a step of the block's own before the commands; may be null
  bool colours_news;               // the manual commands colour News (steam, PWM)
  // PWM take-off, where vkl and otkl write no valve text, names the valve
  // after the manual line; the others end the line with a full stop.
  bool names_valve;
};
enum class Opening { Regulate, NotAuto, Ended };
Opening block_opening(Core& c, const BlockOpening& b);
// The tick's next step after an opening that did not leave the block to regulate.
inline BlockResult opening_result(Opening o) {
  return o == Opening::Ended ? BlockResult::GoToSupervision : BlockResult::Continue;
}

// A computed length in ms rounded to a whole number, halves to even. A length
// far outside any timer interval is refused with the timer's own kind of error.
long long whole_ms(double ms, const char* timer_name);

}  // namespace fluvert
