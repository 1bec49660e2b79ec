#include "frontends/web/messages.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "frontends/web/web_control.h"

namespace fluvert::web {

using nlohmann::json;

namespace {

std::string colour(const RowStatus& r) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r.back_r, r.back_g, r.back_b);
  return buf;
}

json optional_number(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// A snapshot goes out after every event: its objects are filled in place and
// their parts moved in, not copied through nested initializer lists.
json::object_t& object_of(json& j) { return j.get_ref<json::object_t&>(); }

template <class T>
void put(json::object_t& o, const char* key, T&& value) {
  o.emplace(key, std::forward<T>(value));
}

// The host clock of the snapshot turned into the machine's clock.
json wall_time(const Status& s, long long host_ms, long long wall_ms) {
  return host_ms < 0 ? json(nullptr) : json(wall_ms - (s.now_ms - host_ms));
}

json point_json(const ChartPoint& p) {
  json a = json::array();
  auto& v = a.get_ref<json::array_t&>();
  v.reserve(12);
  v.emplace_back(p.wall_ms);
  for (const auto& x : p.value) v.push_back(optional_number(x));
  for (const auto& x : p.threshold) v.push_back(optional_number(x));
  v.push_back(optional_number(p.cooling));
  v.emplace_back(p.valve_open ? 1 : 0);
  v.emplace_back(p.running ? 1 : 0);
  return a;
}

json stop_json(const StopMark& m) {
  json j = json::object();
  put(object_of(j), "t", m.wall_ms);
  put(object_of(j), "reason", m.reason);
  return j;
}

json row_json(const RowStatus& r) {
  json j = json::object();
  auto& o = object_of(j);
  put(o, "row", r.row);
  put(o, "name", r.name);
  put(o, "in_use", r.in_use);
  put(o, "reading", r.reading);
  put(o, "value", r.value_c);
  put(o, "read_error", r.read_error);
  put(o, "threshold", r.threshold_c);
  put(o, "cooling_threshold", optional_number(r.cooling_threshold_c));
  put(o, "above", r.above_threshold);
  put(o, "colour", colour(r));
  return j;
}

json status_object(const Status& s, long long wall_ms) {
  json rows = json::array();
  rows.get_ref<json::array_t&>().reserve(s.rows.size());
  for (const RowStatus& r : s.rows) rows.get_ref<json::array_t&>().push_back(row_json(r));
  json countdowns = json::array();
  for (const Countdown& c : s.countdowns) {
    json one = json::object();
    auto& o = object_of(one);
    put(o, "id", c.id);
    put(o, "limit", c.limit);
    put(o, "ticks", c.remaining_ticks);
    put(o, "seconds", c.remaining_s);
    put(o, "text", c.text);
    countdowns.get_ref<json::array_t&>().push_back(std::move(one));
  }
  json j = json::object();
  auto& o = object_of(j);
  put(o, "sequence", s.sequence);
  put(o, "t", wall_ms);
  put(o, "running", s.running);
  put(o, "stop_reason", s.stop_reason);
  put(o, "stopped_at", wall_time(s, s.stopped_at_ms, wall_ms));
  put(o, "run_started", wall_time(s, s.run_started_ms, wall_ms));
  put(o, "run_elapsed_ms", s.run_elapsed_ms);
  put(o, "mode", takeoff_mode_name(s.mode));
  put(o, "target", control_target_name(s.target));
  put(o, "tick_period_s", s.tick_period_s);
  put(o, "valve_open", s.valve_open);
  put(o, "valve_known", s.valve_known);
  put(o, "coil_cooling", s.coil_cooling);
  put(o, "lift", lift_motion_name(s.lift));
  put(o, "rows", std::move(rows));
  put(o, "log_time", s.log_time);
  put(o, "reading_age_ms", s.reading_age_ms);
  put(o, "readings_stale", s.readings_stale);
  put(o, "countdowns", std::move(countdowns));
  put(o, "news", s.news);
  put(o, "controls", controls_json(s.controls));
  // The run phase and the barometer appear only where they are in use.
  if (!s.phase.id.empty()) {
    json phase = json::object();
    auto& ph = object_of(phase);
    put(ph, "id", s.phase.id);
    put(ph, "name", s.phase.name);
    put(ph, "elapsed_ms", s.phase.elapsed_ms);
    put(ph, "waits_for", s.phase.waits_for);
    put(ph, "text", s.phase.text);
    json learned = json::array();
    for (const auto& l : s.phase.learned_c)
      learned.get_ref<json::array_t&>().push_back(optional_number(l));
    put(ph, "learned", std::move(learned));
    put(o, "phase", std::move(phase));
  }
  if (s.pressure.in_use) {
    json pressure = json::object();
    auto& pr = object_of(pressure);
    put(pr, "source", s.pressure.source);
    put(pr, "known", s.pressure.known);
    put(pr, "hpa", s.pressure.hpa);
    put(pr, "correction_c", s.pressure.correction_c);
    put(pr, "stopped", s.pressure.stopped);
    put(pr, "text", s.pressure.text);
    put(o, "pressure", std::move(pressure));
  }
  return j;
}

// A status message: the type, the snapshot and what comes with it.
json status_envelope(const Status& s, long long wall_ms) {
  json j = json::object();
  put(object_of(j), "type", "status");
  put(object_of(j), "status", status_object(s, wall_ms));
  return j;
}

// The texts are the system's own and pass as they are; a byte that is not
// UTF-8 (a log line from elsewhere) is replaced rather than ending the message.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string status_json(const Status& s, long long wall_ms) {
  return dump(status_object(s, wall_ms));
}

std::string status_message(const Status& s, long long wall_ms,
                           const std::optional<ChartPoint>& point,
                           const std::optional<StopMark>& stop) {
  json m = status_envelope(s, wall_ms);
  put(object_of(m), "point", point ? point_json(*point) : json(nullptr));
  put(object_of(m), "stop", stop ? stop_json(*stop) : json(nullptr));
  return dump(m);
}

std::string catch_up_message(const Status& s, long long wall_ms,
                             const std::vector<ChartPoint>& points,
                             const std::vector<StopMark>& stops) {
  json p = json::array();
  p.get_ref<json::array_t&>().reserve(points.size());
  for (const ChartPoint& x : points) p.get_ref<json::array_t&>().push_back(point_json(x));
  json marks = json::array();
  for (const StopMark& x : stops) marks.get_ref<json::array_t&>().push_back(stop_json(x));
  json m = status_envelope(s, wall_ms);
  auto& o = object_of(m);
  put(o, "point", nullptr);
  put(o, "stop", nullptr);
  put(o, "points", std::move(p));
  put(o, "stops", std::move(marks));
  return dump(m);
}

std::string websocket_text_frame(std::string_view text) {
  std::string frame;
  const std::uint64_t n = text.size();
  frame.reserve(text.size() + 10);
  frame.push_back(static_cast<char>(0x81));  // the last frame of a text message
  int length_bytes = 0;
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(126));
    length_bytes = 2;
  } else {
    frame.push_back(static_cast<char>(127));
    length_bytes = 8;
  }
  for (int i = length_bytes - 1; i >= 0; --i)
    frame.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  frame.append(text);
  return frame;
}

std::string history_message(const PageHistory& h, long long wall_ms) {
  json points = json::array();
  for (const ChartPoint& p : h.for_new_page(wall_ms)) points.push_back(point_json(p));
  json stops = json::array();
  for (const StopMark& m : h.stops()) stops.push_back(stop_json(m));
  const long long started = h.run_started_wall_ms();
  return dump({{"type", "history"},
               {"points", points},
               {"stops", stops},
               {"run_started", started < 0 ? json(nullptr) : json(started)}});
}

}  // namespace fluvert::web
