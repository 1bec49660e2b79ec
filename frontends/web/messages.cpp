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

// The host clock of the snapshot turned into the machine's clock.
json wall_time(const Status& s, long long host_ms, long long wall_ms) {
  return host_ms < 0 ? json(nullptr) : json(wall_ms - (s.now_ms - host_ms));
}

json point_json(const ChartPoint& p) {
  json a = json::array({p.wall_ms});
  for (const auto& v : p.value) a.push_back(optional_number(v));
  for (const auto& v : p.threshold) a.push_back(optional_number(v));
  a.push_back(optional_number(p.cooling));
  a.push_back(p.valve_open ? 1 : 0);
  a.push_back(p.running ? 1 : 0);
  return a;
}

json stop_json(const StopMark& m) { return {{"t", m.wall_ms}, {"reason", m.reason}}; }

json status_object(const Status& s, long long wall_ms) {
  json rows = json::array();
  for (const RowStatus& r : s.rows) {
    rows.push_back({{"row", r.row},
                    {"name", r.name},
                    {"in_use", r.in_use},
                    {"reading", r.reading},
                    {"value", r.value_c},
                    {"read_error", r.read_error},
                    {"threshold", r.threshold_c},
                    {"cooling_threshold", optional_number(r.cooling_threshold_c)},
                    {"above", r.above_threshold},
                    {"colour", colour(r)}});
  }
  json countdowns = json::array();
  for (const Countdown& c : s.countdowns)
    countdowns.push_back({{"id", c.id},
                          {"limit", c.limit},
                          {"ticks", c.remaining_ticks},
                          {"seconds", c.remaining_s},
                          {"text", c.text}});
  json j = {{"sequence", s.sequence},
            {"t", wall_ms},
            {"running", s.running},
            {"stop_reason", s.stop_reason},
            {"stopped_at", wall_time(s, s.stopped_at_ms, wall_ms)},
            {"run_started", wall_time(s, s.run_started_ms, wall_ms)},
            {"run_elapsed_ms", s.run_elapsed_ms},
            {"mode", takeoff_mode_name(s.mode)},
            {"target", control_target_name(s.target)},
            {"tick_period_s", s.tick_period_s},
            {"valve_open", s.valve_open},
            {"valve_known", s.valve_known},
            {"coil_cooling", s.coil_cooling},
            {"lift", lift_motion_name(s.lift)},
            {"rows", rows},
            {"log_time", s.log_time},
            {"reading_age_ms", s.reading_age_ms},
            {"readings_stale", s.readings_stale},
            {"countdowns", countdowns},
            {"news", s.news},
            {"controls", controls_json(s.controls)}};
  // The run phase and the barometer appear only where they are in use.
  if (!s.phase.id.empty())
    j["phase"] = {{"id", s.phase.id},
                  {"name", s.phase.name},
                  {"elapsed_ms", s.phase.elapsed_ms},
                  {"waits_for", s.phase.waits_for},
                  {"text", s.phase.text},
                  {"learned",
                   {optional_number(s.phase.learned_c[0]), optional_number(s.phase.learned_c[1])}}};
  if (s.pressure.in_use)
    j["pressure"] = {{"source", s.pressure.source},   {"known", s.pressure.known},
                     {"hpa", s.pressure.hpa},         {"correction_c", s.pressure.correction_c},
                     {"stopped", s.pressure.stopped}, {"text", s.pressure.text}};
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
  return dump({{"type", "status"},
               {"status", status_object(s, wall_ms)},
               {"point", point ? point_json(*point) : json(nullptr)},
               {"stop", stop ? stop_json(*stop) : json(nullptr)}});
}

std::string catch_up_message(const Status& s, long long wall_ms,
                             const std::vector<ChartPoint>& points,
                             const std::vector<StopMark>& stops) {
  json p = json::array();
  for (const ChartPoint& x : points) p.push_back(point_json(x));
  json m = json::array();
  for (const StopMark& x : stops) m.push_back(stop_json(x));
  return dump({{"type", "status"},
               {"status", status_object(s, wall_ms)},
               {"point", nullptr},
               {"stop", nullptr},
               {"points", p},
               {"stops", m}});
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
