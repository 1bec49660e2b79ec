#include "port/lift.h"

#include <cmath>
#include <string>

#include "port/lpt.h"
#include "port/switching.h"
#include "state/errors.h"

namespace fluvert {

namespace {

struct Direction {
  const char* kind;           // journal event
  const char* name;           // the operator's name of the movement
  const char* distance_name;  // label of the distance field
  std::string ControlState::*distance;
  Timer ControlState::*timer;
  Marks<8> ControlState::*role;
};

const Direction kUp{"lift up",
                    "Движение лифта вверх",
                    "Движение лифта вверх, см",
                    &ControlState::lift_up_def,
                    &ControlState::Timer5,
                    &ControlState::lu};
const Direction kDown{"lift down",
                      "Движение лифта вниз",
                      "Движение лифта вниз, см",
                      &ControlState::lift_down_def,
                      &ControlState::Timer6,
                      &ControlState::ld};

const char* const kSpeedName = "Время для похода лифтом 1 см, млс";

std::string out_of_range(const Direction& d, const std::string& time) {
  return std::string(d.name) + ": время " + time + " мс вне допустимого (от 0 до 65535 мс). " +
         "Проверьте «" + d.distance_name + "» и «" + kSpeedName + "»";
}

double number(const Core& c, const std::string& text, const char* field) {
  double value = 0;
  if (!try_locale_number(text, c.fmt, value))
    throw ControlError(std::string(field) + ": \"" + text + "\" не является числом");
  return value;
}

// The product goes through the locale's written form and back through the
// leading-number reading, so under a comma locale its fraction is dropped
// before the rounding: 1,5 cm at 333 ms/cm is 499 ms, 1.5 at 333 is 500.
long long movement_ms(const Core& c, const Direction& d) {
  const double product =
      number(c, c.s.lift_speed, kSpeedName) * number(c, c.s.*d.distance, d.distance_name);
  if (!std::isfinite(product)) throw ControlError(out_of_range(d, "более 65535"));
  const double ms = round_half_even(leading_number(c.text(product)));
  if (ms < 0 || ms > Timer::kMaxIntervalMs) throw ControlError(out_of_range(d, c.text(ms)));
  return static_cast<long long>(ms);
}

void end_movement(Core& c, const Direction& d) {
  (c.s.*d.timer).set_enabled(false);
  set_role_pins(c.s, c.s.*d.role, "0");
  LPT_set(c);
}

void start_movement(Core& c, const Direction& d) {
  // Every check comes before the timer or a pin is touched: a refused
  // movement leaves the lift as it was.
  const long long ms = movement_ms(c, d);
  if (ms == 0) {
    // A timer of 0 ms never fires and the pin would stay high for good: a
    // movement of no length ends at once, together with one in progress.
    end_movement(c, d);
    return;
  }
  // The timer starts before the pin rises; the lift has no end switch.
  Timer& timer = c.s.*d.timer;
  timer.set_interval(ms);
  timer.set_enabled(true);
  set_role_pins(c.s, c.s.*d.role, "1");
  LPT_set(c);
  c.note(d.kind, std::to_string(ms) + " мс");
}

}  // namespace

void lift_up(Core& c) { start_movement(c, kUp); }
void lift_down(Core& c) { start_movement(c, kDown); }
void Timer5_tick(Core& c) { end_movement(c, kUp); }
void Timer6_tick(Core& c) { end_movement(c, kDown); }

}  // namespace fluvert
