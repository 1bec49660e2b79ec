#include "tests/support/virtual_clock.h"

namespace fluvert::testing {

void VirtualClock::restart(Timer& t) {
  if (t.interval() <= 0) {
    due_.erase(&t);  // an interval of 0 never fires
    return;
  }
  due_[&t] = Due{now_ + t.interval(), order_++};
}

void VirtualClock::stop(Timer& t) { due_.erase(&t); }

Timer* VirtualClock::next_due(long long limit) const {
  Timer* best = nullptr;
  Due best_due{};
  for (const auto& [timer, d] : due_) {
    if (d.at > limit) continue;
    if (!best || d.at < best_due.at || (d.at == best_due.at && d.order < best_due.order)) {
      best = timer;
      best_due = d;
    }
  }
  return best;
}

bool VirtualClock::fire_next(long long limit_ms) {
  Timer* t = next_due(limit_ms);
  if (!t) return false;
  now_ = due_[t].at;
  // A repeating timer counts its next interval from now; its handler may
  // restart or stop it.
  due_[t] = Due{now_ + t->interval(), order_++};
  dispatch(*t);
  return true;
}

void VirtualClock::advance(long long ms) {
  const long long target = now_ + ms;
  while (fire_next(target)) {
  }
  now_ = target;
}

}  // namespace fluvert::testing
