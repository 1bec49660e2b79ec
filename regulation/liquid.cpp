#include "regulation/liquid.h"

#include <string>

#include "log/log_reader.h"
#include "port/lift.h"
#include "port/switching.h"
#include "regulation/regulation.h"

namespace fluvert {

namespace {

constexpr const char* kCondenser = "Дефлегматор ";
constexpr const char* kCondenserOver = "зашкалил";
constexpr const char* kPacking = "Насадка ";
constexpr const char* kPackingOver = "зашкалила";
constexpr const char* kNormal = "в норме";

// The status lines compare with the threshold in degrees, as the colouring
// does; the decision below compares in tenths.
bool shown_over(const ControlState& s, int row) {
  return row_value(s, row) > s.V(row).value() / 10.0;
}

bool decision_over(const ControlState& s, int row) {
  return 10 * row_value(s, row) > s.V(row).value();
}

// Both rows govern under target 3; a file that checks two targets makes
// both their rows govern.
bool column_over(const ControlState& s) {
  const bool condenser = s.opstop(1) || s.opstop(3);
  const bool packing = s.opstop(2) || s.opstop(3);
  return (condenser && decision_over(s, 1)) || (packing && decision_over(s, 2));
}

std::string status_lines(const ControlState& s) {
  return kCondenser + std::string(shown_over(s, 1) ? kCondenserOver : kNormal) + kCrLf + kPacking +
         (shown_over(s, 2) ? kPackingOver : kNormal) + kCrLf;
}

// One `wait` count serves both directions: it counts ticks since the last
// move, whichever way that went. It is tested as a leading number but counted
// down in the operator's format, so a text that format rejects is reported by
// the tick rather than quietly read as 0.
void lift_step(Core& c, void (*move)(Core&)) {
  auto& s = c.s;
  if (s.wait_ch.value() == 0) {
    move(c);
    return;
  }
  // A greyed box (2, possible through the settings file) neither thins out
  // nor moves.
  if (s.wait_ch.value() != 1) return;
  if (leading_number(s.wait) != 0) {
    s.wait = c.text(c.num(s.wait) - 1);
    return;
  }
  move(c);
  s.wait = s.wait_def;
}

}  // namespace

BlockResult liquid_takeoff(Core& c) {
  auto& s = c.s;
  constexpr BlockOpening kOpening{otkl, nullptr, nullptr, false, false};
  const Opening opening = block_opening(c, kOpening);
  if (opening != Opening::Regulate) return opening_result(opening);

  s.News = status_lines(s);
  if (column_over(s)) {
    otkl(c);
    lift_step(c, lift_up);
  } else {
    vkl(c);
    lift_step(c, lift_down);
  }
  return BlockResult::Continue;
}

}  // namespace fluvert
