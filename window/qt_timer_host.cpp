#include "window/qt_timer_host.h"

#include <QTimer>

namespace fluvert::window {

QTimer* QtTimerHost::timer_for(Timer& t) {
  auto it = timers_.find(&t);
  if (it != timers_.end()) return it->second;
  auto* q = new QTimer(this);
  q->setTimerType(Qt::PreciseTimer);
  // Every core timer repeats while it is enabled; the one-shot ones disable
  // themselves in their own tick, which stops the Qt timer through stop().
  q->setSingleShot(false);
  Timer* core_timer = &t;
  connect(q, &QTimer::timeout, this, [this, core_timer] { dispatch(*core_timer); });
  timers_.emplace(&t, q);
  return q;
}

void QtTimerHost::restart(Timer& t) {
  QTimer* q = timer_for(t);
  // An interval of 0 never fires.
  if (t.interval() <= 0) {
    q->stop();
    return;
  }
  q->start(t.interval());
}

void QtTimerHost::stop(Timer& t) {
  auto it = timers_.find(&t);
  if (it != timers_.end()) it->second->stop();
}

bool QtTimerHost::running(const Timer& t) const {
  auto it = timers_.find(&t);
  return it != timers_.end() && it->second->isActive();
}

}  // namespace fluvert::window
