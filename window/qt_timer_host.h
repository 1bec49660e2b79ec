// Drives the core's timers with precise Qt timers on the event thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <unordered_map>

#include "state/timer.h"

class QTimer;

namespace fluvert::window {

class QtTimerHost : public QObject, public TimerHost {
 public:
  explicit QtTimerHost(QObject* parent = nullptr) : QObject(parent) { clock_.start(); }

  void restart(Timer& t) override;
  void stop(Timer& t) override;
  long long now_ms() const override { return clock_.elapsed(); }

  // Runs a timer's tick when its interval has run out. The window sets it so
  // that every tick is followed by a fresh display and an error outside the
  // control tick reaches News instead of ending the program.
  std::function<void(Timer&)> dispatch = [](Timer& t) { t.fire(); };

  bool running(const Timer& t) const;

 private:
  QTimer* timer_for(Timer& t);
  std::unordered_map<const Timer*, QTimer*> timers_;
  QElapsedTimer clock_;
};

}  // namespace fluvert::window
