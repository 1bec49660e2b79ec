/*
 * Hooks the alerts into the core: status snapshots and journal events arrive here, the watcher
 * turns them into alerts, and each alert goes into the sender's queues.
 */
#include "frontends/notify/notifier.h"

#include "state/publish.h"

namespace fluvert::notify {

Notifier::Notifier(const Config& config, Core& core, Post post, std::unique_ptr<Http> http,
                   Timing timing)
    : core_(core),
      post_(std::move(post)),
      watcher_(config.kinds, config.status_every_min),
      sender_(
          make_services(config), std::move(http),
          [this](const std::string& text) {
            // The handler runs later than this call, so it holds its own copy of text.
            post_([this, text] { plugin_message(core_, "notify", text); });
          },
          timing) {}

Notifier::~Notifier() {
  if (!started_) return;
  core_.remove_observer(this);
  if (core_.events == this) core_.events = next_;
}

void Notifier::start() {
  // Saved before this object takes the place; the other way round event() would call itself
  // without end.
  next_ = core_.events;
  core_.events = this;
  core_.add_observer(this);
  started_ = true;
}

void Notifier::status_changed(const Status& st) { send_all(watcher_.status(st)); }

void Notifier::event(const std::string& kind, const std::string& text) {
  if (next_) next_->event(kind, text);
  send_all(watcher_.event(kind, text, core_.now_ms()));
}

void Notifier::send_all(const std::vector<Alert>& alerts) {
  for (const Alert& a : alerts) sender_.send(a);
}

}  // namespace fluvert::notify
