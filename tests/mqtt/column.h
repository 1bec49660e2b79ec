// The core on the virtual clock with the MQTT front end attached, as the
// program has it: a scripted TempKeeper log, every timer event followed by
// the snapshot's publication, and what MQTT's thread hands to the event
// thread run when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "control/start_button.h"
#include "frontends/mqtt/frontend.h"
#include "port/start_stop.h"
#include "settings/settings_file.h"
#include "state/publish.h"
#include "tests/mqtt/broker.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {

// Handlers posted to the event thread, waiting for the test to run them.
class PostedEvents {
 public:
  mqtt::Post poster() {
    return [this](std::function<void()> h) {
      std::lock_guard lock(mu_);
      waiting_.push_back(std::move(h));
    };
  }
  // Runs what is waiting as the window does: each handler, then the snapshot.
  int run(Core& c) {
    int n = 0;
    for (;;) {
      std::function<void()> h;
      {
        std::lock_guard lock(mu_);
        if (waiting_.empty()) return n;
        h = std::move(waiting_.front());
        waiting_.pop_front();
      }
      h();
      publish_status(c);
      ++n;
    }
  }
  bool any() const {
    std::lock_guard lock(mu_);
    return !waiting_.empty();
  }

 private:
  mutable std::mutex mu_;
  std::deque<std::function<void()>> waiting_;
};

class MqttColumn : public ::testing::Test {
 protected:
  MqttColumn() : c(rig.c()), s(rig.s()) {
    log_path = rig.dir.file("keeper.log");
    write_file(log_path, "");
    c.events = &events;
    s.LogPath(1) = log_path;
    s.ps(1) = true;    // connector pin 2: valve open
    s.pf(2) = true;    // pin 3: valve close
    s.ss(3) = true;    // pin 4: system stop
    s.kub(3) = true;   // the tank row in use; the cooler row is not
    s.puls(7) = true;  // pin 8: run signal
    apply_settings(c);
    auto tick = s.Timer1.on_tick;
    s.Timer1.on_tick = [this, tick] {
      const auto t = temperatures(ticks);
      char line[128];
      const long long sec = rig.clock.now() / 1000;
      std::snprintf(line, sizeof line, "%02lld:%02lld:%02lld %9s %9s %9s %9s %9s\r\n",
                    sec / 3600 % 24, sec / 60 % 60, sec % 60, t[0].c_str(), t[1].c_str(),
                    t[2].c_str(), t[3].c_str(), t[4].c_str());
      std::ofstream(log_path, std::ios::binary | std::ios::app) << line;
      tick_times.push_back(rig.clock.now());
      ++ticks;
      tick();
    };
  }

  mqtt::Config config(int port) const {
    mqtt::Config m;
    m.host = "127.0.0.1";
    m.port = port;
    m.keepalive_s = 5;
    m.relays = relays;
    if (adjust) adjust(m);
    return m;
  }

  void attach(int port, mqtt::Backoff backoff = {std::chrono::milliseconds(50),
                                                 std::chrono::milliseconds(400)}) {
    mqtt = std::make_unique<mqtt::Frontend>(config(port), c, posted.poster(), backoff);
    mqtt->start();
  }

  // Every timer event up to ms after now, each followed by the snapshot.
  void run_for(long long ms) {
    const long long until = rig.clock.now() + ms;
    while (rig.clock.fire_next(until)) publish_status(c);
    rig.clock.advance(until - rig.clock.now());
  }
  void start() {
    Start_sys_button_click(c);
    publish_status(c);
  }
  // Waits for MQTT's thread to post something and runs it.
  bool run_posted(const std::function<bool()>& until) {
    return eventually([&] {
      posted.run(c);
      return until();
    });
  }
  // How often a message starting with text has gone to News and the journal
  // (News itself keeps it only until the next tick writes its own).
  int said(const std::string& text) const {
    return static_cast<int>(std::count_if(events.events.begin(), events.events.end(),
                                          [&](const auto& e) { return e.text.starts_with(text); }));
  }

  Rig rig;
  Core& c;
  ControlState& s;
  RecordingEvents events;
  std::string log_path;
  int ticks = 0;
  std::vector<long long> tick_times;
  // The five log columns at a tick: below every threshold unless a test says.
  std::function<std::array<std::string, 5>(int)> temperatures = [](int) {
    return std::array<std::string, 5>{"70.0", "70.0", "60.0", "20.0", "21.0"};
  };
  std::vector<mqtt::RelayPin> relays;
  std::function<void(mqtt::Config&)> adjust;  // further settings of a test
  PostedEvents posted;
  std::unique_ptr<mqtt::Frontend> mqtt;
};

}  // namespace fluvert::testing
