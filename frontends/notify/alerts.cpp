#include "frontends/notify/alerts.h"

#include <cmath>
#include <cstdio>

#include "frontends/notify/texts.h"
#include "port/start_stop.h"
#include "supervision/safety.h"

namespace fluvert::notify {

namespace {

bool folded(AlertKind k) { return k != AlertKind::Stop && k != AlertKind::Start; }

bool wanted(const Kinds& k, AlertKind kind) {
  switch (kind) {
    case AlertKind::Start:
    case AlertKind::Stop:
      return k.stops || k.run_end;
    case AlertKind::Countdown:
    case AlertKind::CountdownCleared:
      return k.countdowns;
    case AlertKind::Logger:
      return k.logger;
    case AlertKind::Output:
      return k.outputs;
    case AlertKind::Link:
      return k.links;
    case AlertKind::Status:
      return true;
  }
  return true;
}

// A stop the operator made himself needs no sound on his phone.
bool operator_stop(const std::string& reason) {
  return reason == kStoppedByUser || reason == kStoppedRemotely;
}

}  // namespace

std::string temperatures_text(const Status& st) {
  std::string t;
  for (const RowStatus& r : st.rows) {
    if (!r.in_use) continue;
    if (!t.empty()) t += ", ";
    t += r.name + " " + (r.read_error ? std::string(kReadError) : r.reading);
  }
  return t;
}

std::string duration_text(long long ms) {
  const long long min = ms / 60'000;
  char buf[48];
  if (min >= 60)
    std::snprintf(buf, sizeof buf, "%lld%s%02lld%s", min / 60, kHours, min % 60, kMinutes);
  else
    std::snprintf(buf, sizeof buf, "%lld%s", min, kMinutes);
  return buf;
}

Watcher::Watcher(Kinds kinds, int status_every_min)
    : kinds_(kinds), status_every_ms_(status_every_min * 60'000LL) {}

std::vector<Alert> Watcher::status(const Status& st) {
  std::vector<Alert> out;
  const long long now = st.now_ms;
  if (running_ && valve_open_) valve_open_ms_ += now - last_ms_;
  last_ms_ = now;
  if (running_ && st.valve_open && !valve_open_) ++valve_cycles_;
  valve_open_ = st.valve_known && st.valve_open;

  if (seen_ && !running_ && st.running) {
    valve_open_ms_ = 0;
    valve_cycles_ = 0;
    last_status_ms_ = now;
    // The start comes before its first reading: the readings follow with
    // the next message.
    add({AlertKind::Start, kStarted, false, {}}, now, out);
  }
  if (seen_ && running_ && !st.running) stop_message(st, out);
  if (st.running)
    countdowns(st, out);
  else
    countdown_ids_.clear();
  if (st.running && status_every_ms_ > 0 && now - last_status_ms_ >= status_every_ms_) {
    last_status_ms_ = now;
    add({AlertKind::Status,
         std::string(kStatus) + kRunning + ", " + (st.valve_open ? kValveOpen : kValveClosed) +
             kStatusRunTime + duration_text(st.run_elapsed_ms) + "\n" + temperatures_text(st),
         false,
         {}},
        now, out);
  }
  seen_ = true;
  running_ = st.running;
  flush(now, out);
  return out;
}

void Watcher::stop_message(const Status& st, std::vector<Alert>& out) const {
  const bool normal_end = st.stop_reason == kTankLimitReason;
  if (!(normal_end ? kinds_.run_end || kinds_.stops : kinds_.stops)) return;
  std::string text = std::string(normal_end ? kRunEnded : kStopped) + st.stop_reason + "\n" +
                     temperatures_text(st);
  if (kinds_.run_end) {
    const long long run = st.run_elapsed_ms;
    const long long share = run > 0 ? std::llround(100.0 * valve_open_ms_ / run) : 0;
    text += "\n" + std::string(kRunTime) + duration_text(run) + kValveShare +
            std::to_string(share) + kValveShareEnd + kValveCycles + std::to_string(valve_cycles_);
  }
  out.push_back({AlertKind::Stop, text, !operator_stop(st.stop_reason), {}});
}

void Watcher::countdowns(const Status& st, std::vector<Alert>& out) {
  std::set<std::string> now_ids;
  for (const Countdown& cd : st.countdowns) {
    now_ids.insert(cd.id);
    if (!countdown_ids_.count(cd.id))
      add({AlertKind::Countdown, cd.text, true, cd.id}, st.now_ms, out);
  }
  for (const std::string& id : countdown_ids_) {
    if (now_ids.count(id)) continue;
    std::string limit = id;
    for (const Countdown& cd : last_countdowns_)
      if (cd.id == id) limit = cd.limit;
    add({AlertKind::CountdownCleared, std::string(kCountdownCleared) + limit + "»", false, id},
        st.now_ms, out);
  }
  countdown_ids_ = std::move(now_ids);
  last_countdowns_ = st.countdowns;
}

std::vector<Alert> Watcher::event(const std::string& kind, const std::string& text,
                                  long long now_ms) {
  std::vector<Alert> out;
  if (kind == "logger restart") {
    add({AlertKind::Logger, kLoggerRestarted, false, {}}, now_ms, out);
  } else if (kind == "output" || kind == "plugin error") {
    const bool link =
        text.starts_with("MQTT") || text.starts_with("веб") || text.starts_with("Веб");
    add({link ? AlertKind::Link : AlertKind::Output, text, false, {}}, now_ms, out);
  }
  flush(now_ms, out);
  return out;
}

void Watcher::add(Alert a, long long now_ms, std::vector<Alert>& out) {
  if (!wanted(kinds_, a.kind)) return;
  if (!folded(a.kind)) {
    out.push_back(std::move(a));
    return;
  }
  Held& h = held_[{a.kind, a.key}];
  if (now_ms - h.sent_ms >= kFoldWindowMs && h.waiting == 0) {
    h.sent_ms = now_ms;
    out.push_back(std::move(a));
    return;
  }
  ++h.waiting;
  h.last = std::move(a);
}

void Watcher::flush(long long now_ms, std::vector<Alert>& out) {
  for (auto& [kind, h] : held_) {
    if (h.waiting == 0 || now_ms - h.sent_ms < kFoldWindowMs) continue;
    Alert a = std::move(h.last);
    if (h.waiting > 1)
      a.text += "\n" + std::string(kFoldedMore) + std::to_string(h.waiting - 1) + ")";
    h.sent_ms = now_ms;
    h.waiting = 0;
    out.push_back(std::move(a));
  }
}

}  // namespace fluvert::notify
