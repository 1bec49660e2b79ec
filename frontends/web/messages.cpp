/*
 * Builds the JSON texts that carry the column's state and chart to the page. Small writers for a
 * row, a bar, a point or a stop append to one Writer, and the message functions nest them, so the
 * same object looks alike in each message. The page tells messages apart by "type", which is
 * "status" or "history". Keys go out in alphabetical order at each level, and new ones should keep
 * to it.
 */
#include "frontends/web/messages.h"

#include <cstdint>

#include "frontends/json_text.h"
#include "frontends/web/websocket.h"

namespace fluvert::web {

namespace {

using json_text::Writer;

// The host clock of the snapshot turned into the machine's clock.
void wall_time(Writer& w, const Status& s, long long host_ms, long long wall_ms) {
  // A negative host time means there is none and becomes null. Otherwise its age is taken off the
  // wall clock: now_ms 5000, host_ms 2000 and wall_ms 100000 give 97000.
  if (host_ms < 0)
    w.null();
  else
    w.integer(wall_ms - (s.now_ms - host_ms));
}

// An array without keys keeps a long history short, so position is the meaning: 0 is the time, 1
// to 4 the values, 5 to 8 the thresholds, 9 cooling, 10 the valve, 11 running. A change of order
// here must be matched by whatever reads it.
void point(Writer& w, const ChartPoint& p) {
  w.open_array().integer(p.wall_ms);
  for (const auto& x : p.value) w.number(x);
  for (const auto& x : p.threshold) w.number(x);
  w.number(p.cooling).integer(p.valve_open ? 1 : 0).integer(p.running ? 1 : 0).close_array();
}

void stop(Writer& w, const StopMark& m) {
  w.open().key("reason").text(m.reason).key("t").integer(m.wall_ms).close();
}

void row(Writer& w, const RowStatus& r) {
  w.open().key("above").boolean(r.above_threshold);
  w.key("colour").colour(r.back_r, r.back_g, r.back_b);
  w.key("cooling_threshold").number(r.cooling_threshold_c);
  w.key("in_use").boolean(r.in_use);
  w.key("name").text(r.name);
  w.key("read_error").boolean(r.read_error);
  w.key("reading").text(r.reading);
  w.key("row").integer(r.row);
  w.key("threshold").number(r.threshold_c);
  w.key("value").number(r.value_c);
  w.close();
}

// Shared by the manual rate, the thresholds, the tick period and the tolerance. It writes a whole
// object, so the caller must have written the key, or be inside an array.
void bar(Writer& w, const BarStatus& b) {
  w.open().key("enabled").boolean(b.enabled).key("max").integer(b.max);
  w.key("min").integer(b.min).key("value").integer(b.value).close();
}

void controls(Writer& w, const OperatorControls& o) {
  w.open().key("manual_on").boolean(o.manual_on).key("manual_rate");
  bar(w, o.manual_rate);
  w.key("pwm_rate_percent").number(o.pwm_rate_percent);
  w.key("rate_down_enabled").boolean(o.rate_down_enabled);
  w.key("rate_up_enabled").boolean(o.rate_up_enabled);
  w.key("steam_delay_ms").number(o.steam_delay_ms);
  w.key("thresholds").open_array();
  for (const BarStatus& b : o.thresholds) bar(w, b);
  w.close_array().key("tick_period");
  bar(w, o.tick_period);
  w.key("tolerance");
  bar(w, o.tolerance);
  w.key("tune_enabled").boolean(o.tune_enabled);
  w.key("valve_command").text(o.valve_command);
  w.key("work_enabled").boolean(o.work_enabled);
  w.close();
}

// Writes the snapshot as one object for the three kinds of message that hold it. wall_ms must be
// the time that belongs to s.now_ms, since the start and stop times are worked out from that pair.
// kept may be null; News and the rows are then written afresh.
void status(Writer& w, const Status& s, long long wall_ms, StatusParts* kept = nullptr) {
  w.open().key("coil_cooling").boolean(s.coil_cooling).key("controls");
  controls(w, s.controls);
  w.key("countdowns").open_array();
  for (const Countdown& c : s.countdowns) {
    w.open().key("id").text(c.id).key("limit").text(c.limit);
    w.key("seconds").number(c.remaining_s).key("text").text(c.text);
    w.key("ticks").integer(c.remaining_ticks).close();
  }
  w.close_array();
  w.key("lift").text(lift_motion_name(s.lift));
  w.key("log_time").text(s.log_time);
  w.key("mode").text(takeoff_mode_name(s.mode));
  if (kept)
    w.key("news").written(kept->news.json(s.news));
  else
    w.key("news").text(s.news);
  // The run phase and the barometer appear only where they are in use.
  if (!s.phase.id.empty()) {
    // Without a phase id the whole "phase" key is left out, not set to null, so a reader has to
    // test that it is there.
    const PhaseStatus& ph = s.phase;
    w.key("phase").open().key("elapsed_ms").integer(ph.elapsed_ms).key("id").text(ph.id);
    w.key("learned").open_array();
    for (const auto& l : ph.learned_c) w.number(l);
    w.close_array().key("name").text(ph.name).key("text").text(ph.text);
    w.key("waits_for").text(ph.waits_for).close();
  }
  if (s.pressure.in_use) {
    w.key("pressure");
    json_text::pressure(w, s.pressure);
  }
  w.key("reading_age_ms").integer(s.reading_age_ms);
  w.key("readings_stale").boolean(s.readings_stale);
  w.key("rows").open_array();
  // The kept branch is handed the same row function that the other one calls, so a row's fields
  // are defined in one place. Each row uses the kept part of its own index.
  for (std::size_t k = 0; k < s.rows.size(); ++k)
    if (kept)
      w.written(kept->rows[k].json(s.rows[k], row));
    else
      row(w, s.rows[k]);
  w.close_array();
  w.key("run_elapsed_ms").integer(s.run_elapsed_ms);
  w.key("run_started");
  wall_time(w, s, s.run_started_ms, wall_ms);
  w.key("running").boolean(s.running);
  w.key("sequence").integer(s.sequence);
  w.key("stop_reason").text(s.stop_reason);
  w.key("stopped_at");
  wall_time(w, s, s.stopped_at_ms, wall_ms);
  // The same wall_ms that dated run_started and stopped_at, so differences between them and "t"
  // hold whatever the reader's own clock says.
  w.key("t").integer(wall_ms);
  w.key("target").text(control_target_name(s.target));
  w.key("tick_period_s").integer(s.tick_period_s);
  w.key("valve_known").boolean(s.valve_known);
  w.key("valve_open").boolean(s.valve_open);
  w.close();
}

// Room for a snapshot with its rows and a few lines of News.
constexpr std::size_t kStatusSize = 2048;

}  // namespace

// The bare snapshot object, without the "type" and "point" wrapping that status_message puts round
// it.
std::string status_json(const Status& s, long long wall_ms) {
  std::string out;
  // Only a first guess that spares reallocations; the string still grows when the text is longer.
  out.reserve(kStatusSize + s.news.size());
  Writer w(out);
  status(w, s, wall_ms);
  return out;
}

// p and m have the types PageHistory::take() and new_stop() return. Each is null on its own when
// absent: a stop can come without a point.
std::string status_message(const Status& s, long long wall_ms, const std::optional<ChartPoint>& p,
                           const std::optional<StopMark>& m, StatusParts* kept) {
  std::string out;
  out.reserve(kStatusSize + s.news.size());
  Writer w(out);
  w.open().key("point");
  if (p)
    point(w, *p);
  else
    w.null();
  w.key("status");
  status(w, s, wall_ms, kept);
  w.key("stop");
  if (m)
    stop(w, *m);
  else
    w.null();
  w.key("type").text("status").close();
  return out;
}

// Brings a page that missed several updates up to date in one message. It keeps the type "status"
// and the single "point" and "stop" keys, both null, and adds the lists "points" and "stops", so a
// reader must look at both forms.
std::string catch_up_message(const Status& s, long long wall_ms,
                             const std::vector<ChartPoint>& points,
                             const std::vector<StopMark>& stops) {
  std::string out;
  out.reserve(kStatusSize + s.news.size() + 100 * points.size());
  Writer w(out);
  w.open().key("point").null().key("points").open_array();
  for (const ChartPoint& p : points) point(w, p);
  w.close_array().key("status");
  status(w, s, wall_ms);
  w.key("stop").null().key("stops").open_array();
  for (const StopMark& m : stops) stop(w, m);
  w.close_array().key("type").text("status").close();
  return out;
}
// Kept apart from the builders, which return plain JSON without framing.
std::string websocket_text_frame(std::string_view text) { return websocket_frame(kOpText, text); }

std::string history_message(const std::vector<ChartPoint>& points, long long run_started_wall_ms,
                            const std::vector<StopMark>& stops) {
  std::string out;
  out.reserve(256 + 100 * points.size());
  Writer w(out);
  w.open().key("points").open_array();
  for (const ChartPoint& p : points) point(w, p);
  w.close_array().key("run_started");
  // PageHistory holds -1 until it has seen a run, and that goes out as null rather than as a date
  // before 1970.
  if (run_started_wall_ms < 0)
    w.null();
  else
    w.integer(run_started_wall_ms);
  w.key("stops").open_array();
  for (const StopMark& m : stops) stop(w, m);
  w.close_array().key("type").text("history").close();
  return out;
}

// The points are thinned for a page connecting at wall_ms, but the stops are sent as they are
// kept, including those from before the latest start.
std::string history_message(const PageHistory& h, long long wall_ms) {
  return history_message(h.for_new_page(wall_ms), h.run_started_wall_ms(), h.stops());
}

}  // namespace fluvert::web
