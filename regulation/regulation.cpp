#include "regulation/regulation.h"

#include <cmath>
#include <string>

#include "log/log_reader.h"
#include "port/switching.h"
#include "port/texts.h"
#include "regulation/texts.h"
#include "state/errors.h"

namespace fluvert {

namespace {

bool governs(int target, int row) { return target == 3 || target == row; }

inline constexpr Rgb kManualClosedBack{250, 200, 200};
inline constexpr Rgb kManualOpenBack{200, 250, 200};

void manual_command(Core& c, const BlockOpening& b, bool open) {
  ControlState& s = c.s;
  if (b.colours_news) s.News_back = open ? kManualOpenBack : kManualClosedBack;
  s.News =
      std::string(port_text::kManualControl) +
      (b.names_valve ? std::string(kCrLf) + (open ? port_text::kValveOpen : port_text::kValveClosed)
                     : std::string(".") + kCrLf);
  if (open)
    vkl(c);
  else
    otkl(c);
  if (b.stop_timers) b.stop_timers(c);
}

}  // namespace

Opening block_opening(Core& c, const BlockOpening& b) {
  ControlState& s = c.s;
  if (temperature_read_error(c)) {
    // The message names the rows that read 0 and their sensors.
    s.News = read_error_news(c);
    b.without_reading(c);
    // Under automatic steam control vkl puts its own message in place of
    // News; the operator must still read why the valve is held open.
    if (s.News.rfind(kReadErrorText, 0) != 0) s.News = read_error_news(c) + s.News;
    if (b.stop_timers) b.stop_timers(c);
    return Opening::Ended;
  }
  if (b.before_manual) b.before_manual(c);
  if (s.stp || s.Start) {
    manual_command(c, b, !s.stp);
    return Opening::Ended;
  }
  return s.Auto ? Opening::Regulate : Opening::NotAuto;
}

int control_target(const ControlState& s) {
  for (int i = 1; i <= 3; ++i)
    if (s.opstop(i)) return i;
  return 3;
}

bool above_threshold(const Core& c, int margin_tenths) {
  const int target = control_target(c.s);
  for (int row = 1; row <= 2; ++row) {
    if (!governs(target, row)) continue;
    const double limit = c.s.V(row).value() / 10.0 + margin_tenths / 10.0;
    if (row_value(c.s, row) > limit) return true;
  }
  return false;
}

bool below_threshold(const Core& c) {
  const int target = control_target(c.s);
  for (int row = 1; row <= 2; ++row) {
    if (!governs(target, row)) continue;
    if (!(row_value(c.s, row) < c.s.V(row).value() / 10.0)) return false;
  }
  return true;
}

Governing governing_test(const Core& c) {
  if (above_threshold(c, 0)) return Governing::Above;
  if (below_threshold(c)) return Governing::Below;
  return Governing::Steady;
}

bool wait_gate(Core& c) {
  ControlState& s = c.s;
  if (!s.wait_ch.checked()) return true;
  if (leading_number(s.wait) == 0) {
    s.wait = s.wait_def;
    return true;
  }
  s.wait = c.text(c.num(s.wait) - 1);
  return false;
}

long long whole_ms(double ms, const char* timer_name) {
  const double r = round_half_even(ms);
  // Anything this far outside the timer's range would not survive the cast.
  if (!std::isfinite(r) || std::fabs(r) > 1e18)
    throw ControlError("Недопустимый интервал таймера " + std::string(timer_name) +
                       ": вне пределов от 0 до 65535 мс");
  return static_cast<long long>(r);
}

}  // namespace fluvert
