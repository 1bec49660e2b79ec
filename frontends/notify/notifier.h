// Phone alerts without Home Assistant: an observer of the status snapshot
// and of the journal's events, like the MQTT front end. It turns what
// happens into messages (alerts.h) and hands them to its sender, whose
// thread does the network; nothing of it waits on the event thread. What
// the sender has to tell the operator goes back to the event thread through
// post and from there to News and the journal.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frontends/notify/alerts.h"
#include "frontends/notify/config.h"
#include "frontends/notify/sender.h"
#include "state/core.h"
#include "state/plugins.h"

namespace fluvert::notify {

// Runs a handler on the event thread, after the events already waiting.
using Post = std::function<void(std::function<void()>)>;

class Notifier : public StatusObserver, public EventSink {
 public:
  Notifier(const Config& config, Core& core, Post post,
           std::unique_ptr<Http> http = make_curl_http(), Timing timing = {});
  // Leaves the core's observers and its events as they were before start().
  ~Notifier() override;

  // Adds itself to the core's observers and puts itself before the core's
  // event sink (the journal), which still gets every event.
  void start();

  std::string observer_name() const override { return "Уведомления"; }
  void status_changed(const Status& st) override;
  void event(const std::string& kind, const std::string& text) override;

 private:
  void send_all(const std::vector<Alert>& alerts);

  Core& core_;
  Post post_;
  Watcher watcher_;
  EventSink* next_ = nullptr;
  bool started_ = false;
  Sender sender_;  // last: its thread ends first
};

}  // namespace fluvert::notify
