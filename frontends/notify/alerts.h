// What the phone is told: the snapshots and journal events of the column
// turned into short messages in the window's words. Plain logic on the
// snapshot's clock, so it is tested on the virtual clock.
//
// A flood (an output that fails and comes back every tick, a countdown that
// flaps) is folded: a kind of message goes out at most once a minute, and
// what came meanwhile follows at the minute's end as one message. Stops are
// never held back.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frontends/notify/config.h"
#include "state/status.h"

namespace fluvert::notify {

enum class AlertKind { Start, Stop, Countdown, CountdownCleared, Logger, Output, Link, Status };

struct Alert {
  AlertKind kind = AlertKind::Status;
  std::string text;
  bool urgent = false;  // ntfy priority 5, Telegram with sound
  std::string key;      // within its kind, what is folded together (a countdown's id)
};

inline constexpr long long kFoldWindowMs = 60'000;

class Watcher {
 public:
  Watcher(Kinds kinds, int status_every_min);

  // What a new snapshot gives.
  std::vector<Alert> status(const Status& st);
  // What a journal event gives (kind and text as the journal has them).
  std::vector<Alert> event(const std::string& kind, const std::string& text, long long now_ms);

 private:
  void stop_message(const Status& st, std::vector<Alert>& out) const;
  void countdowns(const Status& st, std::vector<Alert>& out);
  void add(Alert a, long long now_ms, std::vector<Alert>& out);
  void flush(long long now_ms, std::vector<Alert>& out);

  const Kinds kinds_;
  const long long status_every_ms_;

  bool seen_ = false;
  bool running_ = false;
  std::set<std::string> countdown_ids_;
  std::vector<Countdown> last_countdowns_;
  long long last_status_ms_ = 0;
  // The run since "Старт системы", for its summary.
  long long last_ms_ = 0;
  bool valve_open_ = false;
  long long valve_open_ms_ = 0;
  int valve_cycles_ = 0;

  struct Held {
    long long sent_ms = -kFoldWindowMs;  // when this kind last went out
    int waiting = 0;                     // how many came since
    Alert last;                          // the latest of them
  };
  std::map<std::pair<AlertKind, std::string>, Held> held_;
};

// "Дефлегм 78.50, Насадка 77.10, ...": the rows in use.
std::string temperatures_text(const Status& st);
// "1 ч 05 мин".
std::string duration_text(long long ms);

}  // namespace fluvert::notify
