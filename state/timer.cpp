#include "state/timer.h"

#include <string>

#include "state/errors.h"

namespace fluvert {

void Timer::set_interval(long long ms) {
  if (ms < 0 || ms > kMaxIntervalMs)
    throw ControlError("Недопустимый интервал таймера " + std::string(name) + ": " +
                       std::to_string(ms) + " мс (допустимо от 0 до 65535 мс)");
  interval_ = static_cast<int>(ms);
  if (enabled_ && host_) host_->restart(*this);
}

void Timer::set_enabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (!host_) return;
  if (on)
    host_->restart(*this);
  else
    host_->stop(*this);
}

void Timer::attach(TimerHost* host) {
  host_ = host;
  if (host_ && enabled_) host_->restart(*this);
}

}  // namespace fluvert
