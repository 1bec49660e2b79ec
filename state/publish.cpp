#include "state/publish.h"

#include <algorithm>
#include <exception>

#include "state/errors.h"

namespace fluvert {

namespace {

// The plug-ins whose last call failed and has been reported.
bool failed_before(Core& c, const void* who) {
  return std::find(c.failed_plugins.begin(), c.failed_plugins.end(), who) != c.failed_plugins.end();
}

void plugin_failed(Core& c, const void* who, const std::string& text) {
  if (failed_before(c, who)) return;
  c.failed_plugins.push_back(who);
  plugin_message(c, "plugin error", text);
}

void plugin_worked(Core& c, const void* who) { std::erase(c.failed_plugins, who); }

void drain_messages(Core& c) {
  for (Output* o : c.outputs) {
    try {
      for (const std::string& m : o->take_messages()) plugin_message(c, "output", m);
    } catch (const std::exception& e) {
      plugin_failed(c, o, o->output_name() + ": " + e.what());
    }
  }
}

}  // namespace

void plugin_message(Core& c, const std::string& kind, const std::string& text) {
  std::string& news = c.s.News;
  if (!news.empty() && !news.ends_with(kCrLf)) news += kCrLf;
  news += text;
  c.note(kind, text);
}

void hand_to_outputs(Core& c, std::uint8_t byte) {
  for (Output* o : c.outputs) {
    try {
      o->write(byte);
      plugin_worked(c, o);
    } catch (const std::exception& e) {
      plugin_failed(c, o, o->output_name() + ": " + e.what());
    }
  }
}

void run_event(Core& c, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // The last place an error can be caught before it would end the program
    // and leave the column unattended.
    c.s.News = capped_message(e.what());
    c.note("error", c.s.News);
  }
  publish_status(c);
}

void publish_status(Core& c) {
  drain_messages(c);
  tally_run(c);
  if (c.s.time_log2 != c.seen_log_time) {
    c.seen_log_time = c.s.time_log2;
    c.log_time_moved_ms = c.now_ms();
  }
  ++c.status_sequence;
  // Nobody to hand it to: the snapshot is not taken (a window without front
  // ends would otherwise build it two or three times a tick for nothing).
  if (c.observers.empty()) return;
  // Only as much as some observer reads: the window's status line and strip
  // need the run's part alone.
  StatusParts parts = StatusParts::Run;
  for (const StatusObserver* o : c.observers)
    if (o->parts() == StatusParts::All) parts = StatusParts::All;
  const Status st = make_status(c, parts);
  for (StatusObserver* o : c.observers) {
    try {
      o->status_changed(st);
      plugin_worked(c, o);
    } catch (const std::exception& e) {
      plugin_failed(c, o, o->observer_name() + ": " + e.what());
    }
  }
}

}  // namespace fluvert
