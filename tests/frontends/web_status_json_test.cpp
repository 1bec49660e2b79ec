// The page and MQTT read the snapshot's mark of old readings as a plain field.
// The status messages are written straight into their text; they must be,
// byte for byte, what nlohmann dumps for the same objects, whatever the texts
// and numbers hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "frontends/web/messages.h"
#include "frontends/web/web_control.h"

namespace fluvert {
namespace {

using nlohmann::json;

// Compares the hand-written status, catch-up and history messages with what nlohmann dumps for the
// same data. The helpers build each message as a JSON tree, dumped turns the tree into text, and
// the tests want the two texts equal byte for byte. Snapshots are filled from a table of awkward
// texts and one of awkward numbers, with and without the optional parts. A field added to a
// message has to be added to its tree here too. This first test only parses the message and checks
// the flag for old readings.
TEST(WebStatusJson, CarriesTheMarkOfOldReadings) {
  for (const bool stale : {false, true}) {
    Status st;
    st.readings_stale = stale;
    const auto j = json::parse(web::status_json(st, 0));
    EXPECT_EQ(j.at("readings_stale"), stale);
  }
}

// The objects as a tree, the way the messages were built before.
json number(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }
// Moves a time on the host clock to the wall clock by its age. With now_ms 50000, a stop at 40000
// becomes wall_ms - 10000; a negative time means there is none and gives null.
json wall(const Status& s, long long host_ms, long long wall_ms) {
  return host_ms < 0 ? json(nullptr) : json(wall_ms - (s.now_ms - host_ms));
}
json point_tree(const web::ChartPoint& p) {
  // The braces make an array with one element, not a plain number, and the push_back calls below
  // depend on that.
  json a = {p.wall_ms};
  for (const auto& x : p.value) a.push_back(number(x));
  for (const auto& x : p.threshold) a.push_back(number(x));
  a.push_back(number(p.cooling));
  a.push_back(p.valve_open ? 1 : 0);
  a.push_back(p.running ? 1 : 0);
  return a;
}
json stop_tree(const web::StopMark& m) { return {{"t", m.wall_ms}, {"reason", m.reason}}; }
// The order in which keys are listed here does not matter: nlohmann's default object keeps them
// sorted, so the dump is alphabetical. The direct writer must put its fields out in that same
// sorted order, with the optional "phase" and "pressure" falling between "news" and
// "reading_age_ms".
json status_tree(const Status& s, long long t) {
  json rows = json::array();
  for (const RowStatus& r : s.rows) {
    // Room for the hash sign, six hex digits and the closing zero.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", r.back_r, r.back_g, r.back_b);
    rows.push_back({{"row", r.row},
                    {"name", r.name},
                    {"in_use", r.in_use},
                    {"reading", r.reading},
                    {"value", r.value_c},
                    {"read_error", r.read_error},
                    {"threshold", r.threshold_c},
                    {"cooling_threshold", number(r.cooling_threshold_c)},
                    {"above", r.above_threshold},
                    {"colour", colour}});
  }
  json countdowns = json::array();
  for (const Countdown& c : s.countdowns)
    countdowns.push_back({{"id", c.id},
                          {"limit", c.limit},
                          {"ticks", c.remaining_ticks},
                          {"seconds", c.remaining_s},
                          {"text", c.text}});
  json j = {{"sequence", s.sequence},
            {"t", t},
            {"running", s.running},
            {"stop_reason", s.stop_reason},
            {"stopped_at", wall(s, s.stopped_at_ms, t)},
            {"run_started", wall(s, s.run_started_ms, t)},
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
            {"controls", web::controls_json(s.controls)}};
  // The key is left out altogether when there is no phase, not written as null; the pressure below
  // is treated the same way.
  if (!s.phase.id.empty())
    j["phase"] = {{"id", s.phase.id},
                  {"name", s.phase.name},
                  {"elapsed_ms", s.phase.elapsed_ms},
                  {"waits_for", s.phase.waits_for},
                  {"text", s.phase.text},
                  {"learned", {number(s.phase.learned_c[0]), number(s.phase.learned_c[1])}}};
  if (s.pressure.in_use)
    j["pressure"] = {{"source", s.pressure.source},   {"known", s.pressure.known},
                     {"hpa", s.pressure.hpa},         {"correction_c", s.pressure.correction_c},
                     {"stopped", s.pressure.stopped}, {"text", s.pressure.text}};
  return j;
}
// -1 keeps everything on one line, false leaves non-ASCII letters unescaped, and replace puts
// U+FFFD in place of invalid UTF-8 where the default handler would throw.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Texts and numbers that take the serializer's other paths.
const char* const kTexts[] = {
    "",
    "Клапан открыт\r\nДефлегматор 78.65",
    "quote \" backslash \\ tab \t bell \x07 delete \x7f",
    "invalid \xff byte, cut \xd0",
    "overlong \xc0\x80, surrogate \xed\xa0\x80, past the end \xf4\x90\x80\x80",
    "four bytes \xf0\x9f\x94\xa5 and three \xe2\x82\xac",
};
// NaN and infinity have no form in JSON and are dumped as null. Minus zero keeps its sign, 0.1 +
// 0.2 needs 17 digits to be read back exactly, and 5e-324 is the smallest positive double.
const double kNumbers[] = {0.0,
                           -0.0,
                           78.65,
                           0.1 + 0.2,
                           1e20,
                           1e-7,
                           -12.5,
                           1e15,
                           1e16,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           5e-324};

// Puts the same text into many string fields and x, or -x, into many numeric ones, so one call
// tries a value in many places of the message. With extras the optional parts appear: times,
// countdowns, phase and pressure; without them the times are -1 and the rest is absent.
Status snapshot(const char* text, double x, bool extras) {
  Status s;
  // The largest unsigned 64-bit number; it would come out negative if written through a signed
  // type.
  s.sequence = 18'446'744'073'709'551'615ULL;
  s.now_ms = 50'000;
  s.running = extras;
  s.stop_reason = text;
  s.stopped_at_ms = extras ? 40'000 : -1;
  s.run_started_ms = extras ? 1'000 : -1;
  s.run_elapsed_ms = 49'000;
  s.mode = extras ? TakeoffMode::Pwm : TakeoffMode::Steam;
  s.log_time = text;
  s.reading_age_ms = -1;
  s.news = text;
  s.tick_period_s = 60;
  for (int k = 0; k < 4; ++k) {
    RowStatus& r = s.rows[k];
    r.row = k + 1;
    r.name = text;
    r.reading = text;
    r.value_c = x;
    r.threshold_c = -x;
    // Gives 0, 16, 32 and 48, that is 00, 10, 20 and 30 in hex, so the leading zero of a small
    // component is tried as well.
    r.back_r = static_cast<std::uint8_t>(16 * k);
    if (k == 3) r.cooling_threshold_c = x;
  }
  s.controls.valve_command = text;
  s.controls.pwm_rate_percent = x;
  s.controls.steam_delay_ms = x;
  s.controls.thresholds[2] = {-5, -100, 1000, false};
  if (extras) {
    s.countdowns.push_back({"peregrev", text, 3, x, -1, text});
    s.countdowns.push_back({"time_error", "b", 1, 2.0, 4, "c"});
    s.phase = {"settling", text, 12'345, text, text, {x, std::nullopt}};
    s.pressure = {true, text, true, x, -x, false, text};
  }
  return s;
}

// Six texts, twelve numbers and both settings of extras make 144 rounds, each checking the status,
// the status message in three ways and the catch-up message.
TEST(WebStatusJson, TheMessagesAreWhatTheTreesDump) {
  const long long t = 1'700'000'000'000LL;
  // Kept from each message to the next, as the server keeps them.
  web::StatusParts kept;
  for (const char* text : kTexts)
    for (const double x : kNumbers)
      for (const bool extras : {false, true}) {
        // Names the combination in any failure below, as the checks share the same source lines in
        // every round.
        SCOPED_TRACE(testing::Message()
                     << "text " << text << ", number " << x << ", extras " << extras);
        const Status s = snapshot(text, x, extras);
        web::ChartPoint p;
        p.wall_ms = t;
        p.value = {x, std::nullopt, -x, 1.0};
        p.threshold = {std::nullopt, x, 2.0, 3.0};
        p.cooling = extras ? std::optional<double>(x) : std::nullopt;
        p.valve_open = extras;
        const web::StopMark m{t - 5, text};

        EXPECT_EQ(web::status_json(s, t), dumped(status_tree(s, t)));
        const std::optional<web::ChartPoint> point = extras ? std::optional(p) : std::nullopt;
        const std::optional<web::StopMark> stop = extras ? std::optional(m) : std::nullopt;
        const std::string message = dumped({{"type", "status"},
                                            {"status", status_tree(s, t)},
                                            {"point", point ? point_tree(*point) : json(nullptr)},
                                            {"stop", stop ? stop_tree(*stop) : json(nullptr)}});
        EXPECT_EQ(web::status_message(s, t, point, stop), message);
        // The first call finds the parts left by the previous round and must not reuse those that
        // no longer fit. The second finds the parts of this very snapshot. Both must equal the
        // message written without kept parts.
        EXPECT_EQ(web::status_message(s, t, point, stop, &kept), message) << "the parts changed";
        EXPECT_EQ(web::status_message(s, t, point, stop, &kept), message) << "the parts kept";
        // Without extras both lists are empty, and the message must still carry them as empty
        // arrays.
        const std::vector<web::ChartPoint> points =
            extras ? std::vector{p, p} : std::vector<web::ChartPoint>{};
        const std::vector<web::StopMark> stops =
            extras ? std::vector{m} : std::vector<web::StopMark>{};
        json tree_points = json::array(), tree_stops = json::array();
        for (const auto& q : points) tree_points.push_back(point_tree(q));
        for (const auto& q : stops) tree_stops.push_back(stop_tree(q));
        EXPECT_EQ(web::catch_up_message(s, t, points, stops), dumped({{"type", "status"},
                                                                      {"status", status_tree(s, t)},
                                                                      {"point", nullptr},
                                                                      {"stop", nullptr},
                                                                      {"points", tree_points},
                                                                      {"stops", tree_stops}}));
      }

  // A new page's history, with a stop among its points.
  web::PageHistory h;
  for (int k = 0; k < 3; ++k) {
    Status s = snapshot(kTexts[k + 1], kNumbers[k + 2], true);
    // Replaces the sample text, so that each of the three takes has a log time of its own and
    // counts as a new reading.
    s.log_time = std::to_string(k);
    // The third take is no longer running, which leaves exactly one stop. Its reason is the text
    // with broken UTF-8, so the history message has to replace bad bytes as well.
    s.running = k < 2;
    h.take(s, t + 1000 * k);
  }
  json points = json::array(), stops = json::array();
  // The expected points come from the same call with the same time, so this compares only how they
  // are written, not which are chosen.
  for (const auto& q : h.for_new_page(t + 3000)) points.push_back(point_tree(q));
  for (const auto& q : h.stops()) stops.push_back(stop_tree(q));
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(web::history_message(h, t + 3000),
            dumped({{"type", "history"},
                    {"points", points},
                    {"stops", stops},
                    {"run_started", h.run_started_wall_ms() < 0 ? json(nullptr)
                                                                : json(h.run_started_wall_ms())}}));
}

}  // namespace
}  // namespace fluvert
