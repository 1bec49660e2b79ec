#include "frontends/mqtt/frontend.h"

#include <algorithm>
#include <utility>

#include "frontends/mqtt/texts.h"
#include "port/start_stop.h"

namespace fluvert::mqtt {

namespace {

// A command's payload as the journal shows it: printable ASCII, cut short.
std::string shown_payload(const std::string& payload) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (char ch : payload.substr(0, kShown)) out += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
  if (payload.size() > kShown) out += "...";
  return "\"" + out + "\"";
}

// Commands not carried out are journaled one line a minute at most.
constexpr auto kIgnoredLine = std::chrono::minutes(1);
// An event thread not heard from for this many tick periods is frozen: the
// column is no longer watched, whatever the connection says.
constexpr int kFrozenPeriods = 3;

long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Frontend::Frontend(Config config, Core& core, Post post, Backoff backoff)
    : config_(std::move(config)),
      core_(core),
      post_(std::move(post)),
      snapshot_ms_(steady_ms()),
      client_(config_, *this, backoff) {}

Frontend::~Frontend() {
  {
    std::lock_guard lock(mu_);
    leaving_ = true;
  }
  std::vector<Message> last = relay_messages(config_, std::nullopt, 0);
  last.push_back(Message{config_.status_topic(), kOffline, 1, true});
  client_.stop(last);
  std::erase(core_.observers, static_cast<StatusObserver*>(this));
  std::erase(core_.outputs, static_cast<Output*>(this));
}

void Frontend::start() {
  core_.add_observer(this);
  core_.add_output(this);
  if (!config_.tls && config_.password) {
    std::lock_guard lock(mu_);
    say(kClearPassword + config_.broker());
  }
  client_.alarm_at(std::chrono::steady_clock::now() +
                   std::chrono::seconds(std::max(1, tick_period_s_.load())));
  client_.ask_acknowledgements();
  client_.start();
}

// A port message box lets queued events run inside the tick or the click
// that opened it. The stop forces the safe state, so it is carried out there
// at once (its port write opens no second box); the rest of that tick may
// switch pins again, so once the event has ended the stop is made again if
// anything moved. Meanwhile News and the journal say that it waits.
void Frontend::carry_out_stop() {
  // A stopped system keeps the reason and the time of its stop; the journal
  // says once per stop that a STOP found it so.
  if (!system_running(core_) &&
      std::exchange(said_stopped_, core_.stopped_at_ms) != core_.stopped_at_ms)
    core_.note("mqtt", kAlreadyStopped);
  remote_stop(core_);
  if (!core_.in_tick && !core_.message_open) {
    stop_waiting_ = false;
    return;
  }
  stopped_byte_ = pin_register_byte(core_);
  if (std::exchange(stop_waiting_, true)) return;
  std::lock_guard lock(mu_);
  say(kStopWaits);
}

void Frontend::stop_again_if_moved() {
  repeat_posted_ = false;
  if (!stop_waiting_ || core_.in_tick || core_.message_open) return;
  stop_waiting_ = false;
  // The rest of the event may have switched pins after the stop: the stop is
  // made again. The system is stopped by now, so remote_stop would leave it
  // as it is; the stop's sequence runs again with the reason it has.
  if (core_.s.Timer1.enabled())
    remote_stop(core_);
  else if (pin_register_byte(core_) != stopped_byte_) {
    system_stop(core_);
    core_.s.otb = "0";
  }
}

void Frontend::status_changed(const Status& st) {
  snapshot_ms_ = steady_ms();
  tick_period_s_ = st.tick_period_s;
  heartbeat_out_ = false;
  // A sign of life is asked a tick period after the last snapshot: moved on
  // with every snapshot, without waking MQTT's thread.
  client_.alarm_at(std::chrono::steady_clock::now() +
                   std::chrono::seconds(std::max(1, st.tick_period_s)));
  if (stop_waiting_ && !core_.in_tick && !core_.message_open &&
      !std::exchange(repeat_posted_, true))
    post_([this] { stop_again_if_moved(); });
  std::string payload = state_writer_(st, config_.device_id);
  std::vector<Message> discovery;
  if (const unsigned rows = rows_in_use(st);
      rows != discovered_rows_ || st.tick_period_s != discovered_period_s_) {
    discovered_rows_ = rows;
    discovered_period_s_ = st.tick_period_s;
    discovery = discovery_messages(config_, st);
  }
  // A stop since the last snapshot is an event; one before the front end
  // began is not.
  const bool new_stop =
      seen_stop_ms_ && st.stopped_at_ms >= 0 && st.stopped_at_ms != *seen_stop_ms_;
  seen_stop_ms_ = st.stopped_at_ms;
  std::lock_guard lock(mu_);
  if (std::exchange(frozen_, false)) say_status();
  if (new_stop) client_.publish(stop_event(config_, st));
  if (!discovery.empty()) {
    client_.publish_all(discovery);
    for (const Message& m : discovery_) discovery_before_[m.topic] = m.payload;
    discovery_ = std::move(discovery);
  }
  state_ = std::move(payload);
  state_waiting_ = true;
  // The broker's acknowledgement of the state before is read here, on the
  // way out, rather than waking MQTT's thread after every event.
  if (state_mid_ && client_.acknowledged(*state_mid_)) state_mid_.reset();
  if (!state_mid_) send_state();
}

// QoS 1, as the discovery before it: a subscriber whose broker holds back
// QoS 1 messages it has not yet acknowledged would otherwise get a state
// before the discovery that names it. It is taken once the broker has
// acknowledged it.
void Frontend::send_state() {
  if (!state_waiting_) return;
  if (const auto handed = client_.publish(Message{config_.state_topic(), state_, 1, true})) {
    if (!handed->left) state_mid_ = handed->mid;
    state_waiting_ = false;
    sent_states_[sent_next_++ % sent_states_.size()] = state_;
  }
}

bool Frontend::sent_lately(const std::string& payload) {
  std::lock_guard lock(mu_);
  return std::find(sent_states_.begin(), sent_states_.end(), payload) != sent_states_.end();
}

void Frontend::write(std::uint8_t byte) {
  std::lock_guard lock(mu_);
  const std::optional<std::uint8_t> before = std::exchange(byte_, byte);
  if (before == byte) return;
  if (const auto messages = relay_messages(config_, before, byte); !messages.empty())
    client_.publish_all(messages);
}

std::vector<std::string> Frontend::take_messages() {
  std::lock_guard lock(mu_);
  return std::exchange(messages_, {});
}

// A new session: the broker may have been restarted and have lost every
// retained message, and a relay may have missed changes meanwhile.
void Frontend::connected() {
  std::lock_guard lock(mu_);
  // The broker takes them in order: whoever sees "online" can send a stop.
  client_.subscribe(config_.command_topic());
  client_.subscribe(config_.discovery_prefix + "/status");
  client_.subscribe(config_.status_topic());
  client_.subscribe(config_.state_topic());
  client_.subscribe(config_.discovery_prefix + "/+/" + config_.device_id + "/+/config");
  republish_all();
  if (byte_) client_.publish_all(relay_messages(config_, std::nullopt, *byte_));
  if (std::exchange(lost_said_, false)) say(kBack + config_.broker());
}

void Frontend::republish_all() {
  say_status();
  client_.publish_all(discovery_);
  state_mid_.reset();
  state_waiting_ = !state_.empty();
  send_state();
}

void Frontend::say_status() {
  const char* now = frozen_ ? kOffline : kOnline;
  if (status_said_ != now) status_before_ = status_said_;
  status_said_ = now;
  client_.publish(Message{config_.status_topic(), now, 1, true});
}

void Frontend::repair(const std::string& topic, const std::string& payload) {
  constexpr auto kRepairGap = std::chrono::seconds(5);
  std::lock_guard lock(mu_);
  if (leaving_) return;
  std::optional<Message> ours;
  if (topic == config_.status_topic()) {
    ours = Message{topic, frozen_ ? kOffline : kOnline, 1, true};
  } else {
    for (const Message& m : discovery_)
      if (m.topic == topic) ours = m;
  }
  if (!ours || ours->payload == payload) return;
  // The broker's echo of what we said before is no overwrite.
  if (topic == config_.status_topic() && payload == status_before_) return;
  if (const auto before = discovery_before_.find(topic);
      before != discovery_before_.end() && before->second == payload)
    return;
  const auto now = std::chrono::steady_clock::now();
  const auto at = repaired_at_.find(topic);
  if (at != repaired_at_.end() && now - at->second < kRepairGap) return;
  repaired_at_[topic] = now;
  client_.publish(*ours);
}

void Frontend::lost(const std::string& why) {
  std::lock_guard lock(mu_);
  state_mid_.reset();
  state_waiting_ = !state_.empty();
  if (!std::exchange(lost_said_, true)) say(kLost + config_.broker() + " (" + why + ")");
}

void Frontend::refused(const std::string& why) {
  std::lock_guard lock(mu_);
  if (!std::exchange(lost_said_, true)) say(kRefused + config_.broker() + " (" + why + ")");
}

void Frontend::dropped_soon() {
  std::lock_guard lock(mu_);
  if (!std::exchange(same_id_said_, true))
    say(kSameClientId + config_.client() + " (" + config_.broker() + ")");
}

// Journaled, not shown: the column is served as before, and the operator
// who looks for why MQTT costs more finds it.
void Frontend::older_protocol() { journal(kOlderProtocol + config_.broker()); }

void Frontend::published(int mid) {
  std::lock_guard lock(mu_);
  if (state_mid_ != mid) return;
  state_mid_.reset();
  send_state();
}

// Only the stop is taken, and only as it is sent now: a stop the broker kept
// would stop every later run as soon as the controller connects again.
void Frontend::message(const std::string& topic, const std::string& payload, bool retained) {
  if (topic == config_.discovery_prefix + "/status") {
    // Home Assistant has started again and asks every device to say itself.
    if (payload == kOnline && !retained) {
      std::lock_guard lock(mu_);
      republish_all();
    }
    return;
  }
  if (topic == config_.state_topic()) {
    // From a broker that speaks 3.1.1 only, our own state comes back after
    // every event: it is known without reading its JSON.
    if (sent_lately(payload)) return;
    // Another column on our topics: a stop meant for one stops both.
    const std::string other = state_device_id(payload);
    if (!other.empty() && other != config_.device_id) {
      std::lock_guard lock(mu_);
      if (!std::exchange(shared_topic_said_, true))
        say(kSharedWithColumn + other + " (" + config_.base() + ")");
    }
    return;
  }
  if (topic != config_.command_topic()) {
    repair(topic, payload);
    return;
  }
  if (retained) {
    ignore(std::string(kIgnoredRetained) + " " + shown_payload(payload));
  } else if (payload == kStopCommand) {
    // One stop waiting is as good as a thousand.
    if (!stop_posted_.exchange(true))
      post_([this] {
        stop_posted_ = false;
        carry_out_stop();
      });
  } else {
    ignore(kIgnoredPayload + shown_payload(payload));
  }
}

void Frontend::ignore(const std::string& why) {
  ++ignored_;
  ignored_last_ = why;
  say_ignored();
}

void Frontend::say_ignored() {
  if (ignored_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (ignored_said_at_ && now - *ignored_said_at_ < kIgnoredLine) return;
  std::string line = kIgnored + ignored_last_;
  if (ignored_ > 1) line += kIgnoredMore + std::to_string(ignored_);
  journal(line);
  ignored_ = 0;
  ignored_said_at_ = now;
}

void Frontend::idle() {
  say_ignored();
  watch_event_thread();
}

// The next of idle()'s clocks: the sign of life asked of a quiet event
// thread, "offline" for one quiet too long, the line about ignored commands.
// The sign of life's time is the client's alarm, which every snapshot moves
// on; "offline" is due only once it is out. Without an alarm both are
// here, asked again whenever the client's thread passes.
std::chrono::milliseconds Frontend::idle_due() {
  const long long period_ms = std::max(1, tick_period_s_.load()) * 1000LL;
  const long long quiet_ms = steady_ms() - snapshot_ms_;
  long long due_ms = 3600 * 1000LL;
  // The client's alarm keeps the sign of life's time; "offline" follows it.
  const bool alarm = client_.has_alarm();
  if (!heartbeat_out_ && !alarm) due_ms = std::min(due_ms, period_ms - quiet_ms);
  {
    std::lock_guard lock(mu_);
    if (!frozen_ && (heartbeat_out_ || !alarm))
      due_ms = std::min(due_ms, kFrozenPeriods * period_ms - quiet_ms);
  }
  if (ignored_ > 0 && ignored_said_at_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *ignored_said_at_ + kIgnoredLine - std::chrono::steady_clock::now());
    due_ms = std::min<long long>(due_ms, left.count());
  }
  return std::chrono::milliseconds(std::max(0LL, due_ms));
}

// The client's thread goes on answering the broker's keepalives whatever the
// event thread does: it says "offline" itself when no snapshot has come for a
// few tick periods. An idle controller (stopped, nothing happening) is asked
// for a sign of life once a tick period.
void Frontend::watch_event_thread() {
  const long long period_ms = std::max(1, tick_period_s_.load()) * 1000LL;
  const long long quiet_ms = steady_ms() - snapshot_ms_;
  if (quiet_ms >= period_ms && !heartbeat_out_.exchange(true)) post_([] {});
  if (quiet_ms < kFrozenPeriods * period_ms) return;
  std::lock_guard lock(mu_);
  if (!std::exchange(frozen_, true)) say_status();
}

void Frontend::say(const std::string& text) {
  messages_.push_back(text);
  // An idle controller has no event that would show the message: make one.
  post_([] {});
}

void Frontend::journal(const std::string& text) {
  post_([this, text] { core_.note("mqtt", text); });
}

}  // namespace fluvert::mqtt
