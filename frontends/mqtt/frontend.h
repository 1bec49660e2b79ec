// The column on MQTT: the snapshot after every event on <base>/state,
// availability on <base>/status with a last will, Home Assistant discovery,
// the remote stop on <base>/command and relays that follow the pins.
//
// It is an observer of the snapshot and an output of the pin register, both
// called on the event thread, and it never waits there: messages are handed
// to the client, which writes them without blocking and leaves the rest of
// the network to its thread. Only the latest snapshot is kept while the broker
// has not yet taken the one before, so a slow or hung broker costs no memory. The
// remote stop and what is to be journaled go back to the event thread
// through post.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frontends/mqtt/client.h"
#include "frontends/mqtt/config.h"
#include "frontends/mqtt/messages.h"
#include "state/core.h"
#include "state/plugins.h"

namespace fluvert::mqtt {

// Runs a handler on the event thread, after the events already waiting, and
// shows and publishes the state after it (the window's act()).
using Post = std::function<void(std::function<void()>)>;

class Frontend : public StatusObserver, public Output, private ClientHandler {
 public:
  Frontend(Config config, Core& core, Post post, Backoff backoff = {});
  // Switches every relay off, as the relay boards are at a clean exit, says
  // "offline" and leaves the broker cleanly.
  ~Frontend() override;

  // Adds itself to the core's observers and outputs and starts connecting.
  void start();

  std::string observer_name() const override { return "MQTT"; }
  void status_changed(const Status& st) override;
  std::string output_name() const override { return "MQTT"; }
  void write(std::uint8_t byte) override;
  std::vector<std::string> take_messages() override;

 private:
  void connected() override;
  void lost(const std::string& why) override;
  void refused(const std::string& why) override;
  void message(const std::string& topic, const std::string& payload, bool retained) override;
  void published(int mid) override;
  void dropped_soon() override;
  void older_protocol() override;
  void idle() override;
  std::chrono::milliseconds idle_due() override;

  // The remote stop, and its repetition once the event it came in has ended.
  void carry_out_stop();
  void stop_again_if_moved();
  void send_state();  // with mu_ held
  // One of the last states sent: the echo of it from a broker that speaks
  // 3.1.1 only (with MQTT 5 the broker keeps our own messages to itself).
  bool sent_lately(const std::string& payload);
  void say(const std::string& text);
  void journal(const std::string& text);
  // A command not carried out: counted on the client's thread, journaled at
  // once for the first and then one line a minute at most, so that a flood
  // costs neither the journal nor the event thread.
  void ignore(const std::string& why);
  void say_ignored();
  void watch_event_thread();
  // Home Assistant came up, or someone overwrote a retained message of ours:
  // the device is told again.
  void republish_all();
  void say_status();  // "online", or "offline" while frozen_; with mu_ held
  void repair(const std::string& topic, const std::string& payload);

  const Config config_;
  Core& core_;
  const Post post_;
  // Event thread only.
  StatePayload state_writer_;
  unsigned discovered_rows_ = ~0u;
  int discovered_period_s_ = 0;
  std::optional<long long> seen_stop_ms_;  // of the first snapshot on, the latest stop
  bool stop_waiting_ = false;              // a remote stop came while an event was still running
  bool repeat_posted_ = false;             // stop_again_if_moved is on its way
  std::uint8_t stopped_byte_ = 0;          // the register that stop left
  std::optional<long long> said_stopped_;  // the stop a STOP found stopped already (journaled once)

  // The client's thread only.
  std::uint64_t ignored_ = 0;  // commands not carried out since the last line about them
  std::string ignored_last_;
  std::optional<std::chrono::steady_clock::time_point> ignored_said_at_;
  // When each topic of ours was last put right: two publishers fighting over
  // one topic do not flood the broker.
  std::map<std::string, std::chrono::steady_clock::time_point> repaired_at_;

  // Between the threads: a stop handed to the event thread and not yet run
  // (a flood of stops queues one), when the last snapshot came, the tick
  // period it gave, and a sign of life asked of an idle event thread.
  std::atomic<bool> stop_posted_{false};
  std::atomic<long long> snapshot_ms_;
  std::atomic<int> tick_period_s_{2};
  std::atomic<bool> heartbeat_out_{false};

  std::mutex mu_;         // everything below; taken before the client's own lock
  bool leaving_ = false;  // the exit has begun: "offline" is ours now
  bool frozen_ = false;
  std::string status_said_,
      status_before_;  // the latest status we said, and the one before   // "offline" was said: the
                       // event thread has not been heard from
  std::vector<Message> discovery_;
  // What each discovery topic carried before discovery_: the broker's echo of
  // it may still be on its way, and is no overwrite.
  std::map<std::string, std::string> discovery_before_;
  std::string state_;
  bool state_waiting_ = false;              // state_ has not been handed to the broker
  std::optional<int> state_mid_;            // the state message that has not yet left
  std::array<std::string, 4> sent_states_;  // the last states sent, for their echoes
  std::size_t sent_next_ = 0;
  std::optional<std::uint8_t> byte_;
  std::vector<std::string> messages_;
  bool lost_said_ = false;
  bool same_id_said_ = false;
  bool shared_topic_said_ = false;
  Client client_;  // last: its thread ends before the rest goes
};

}  // namespace fluvert::mqtt
