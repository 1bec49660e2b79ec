/*
 * Turns one status snapshot into MQTT texts: the JSON state, the Home Assistant discovery configs,
 * the stop event and the relay commands. Nothing is sent here; the front end takes the returned
 * strings and messages and hands them to its client. The discovery templates name fields of the
 * state by their keys, so a renamed key has to change in both state writers and in the templates
 * together. The state is written in two ways, by state_payload through a JSON tree and by
 * StatePayload straight into a string, and StatePayload keeps pieces of text from one call to the
 * next.
 */
#include "frontends/mqtt/messages.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "frontends/json_text.h"
#include "frontends/mqtt/texts.h"

namespace fluvert::mqtt {

namespace {

using nlohmann::json;

// Compact, with UTF-8 left as it is. Bytes that are not valid UTF-8 become the replacement
// character; the library's default would throw on them, and one bad byte in a text would then cost
// the whole message.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json row_json(const RowStatus& r) {
  json j = {{"row", r.row},
            {"name", r.name},
            {"sensor_column", r.sensor_column},
            {"in_use", r.in_use},
            {"reading", r.reading},
            {"value_c", r.value_c},
            {"read_error", r.read_error},
            {"threshold_c", r.threshold_c},
            {"above_threshold", r.above_threshold},
            {"colour", {r.back_r, r.back_g, r.back_b}}};
  // A row without a cooling threshold has no such key at all, rather than a null; row_text does
  // the same.
  if (r.cooling_threshold_c) j["cooling_threshold_c"] = *r.cooling_threshold_c;
  return j;
}

// "Fluvert" for the column of the default device id, "Fluvert still_b" for
// another: two columns are two devices a user can tell apart.
std::string device_name(const Config& c) {
  return c.device_id == "fluvert" ? kDeviceName : std::string(kDeviceName) + " " + c.device_id;
}

// One entity's config; the Home Assistant fields every entity of ours has.
struct Entity {
  // A reference, not a copy: an Entity may not outlive the Config it was made from. Those below
  // live only within one call.
  const Config& c;
  std::string component;  // "sensor", "binary_sensor", "button"
  std::string object;     // unique within the device
  std::string name;

  json config() const {
    // Every entity repeats the same device block; Home Assistant puts entities with the same
    // identifier under one device.
    json device = {{"identifiers", json::array({c.device_id})},
                   {"name", device_name(c)},
                   {"model", kDeviceName},
                   {"manufacturer", kDeviceName}};
    if (!c.sw_version.empty()) device["sw_version"] = c.sw_version;
    if (!c.configuration_url.empty()) device["configuration_url"] = c.configuration_url;
    json origin = {{"name", kDeviceName}};
    if (!c.sw_version.empty()) origin["sw"] = c.sw_version;
    // The id joins device and object, as in fluvert_temperature_1, so two columns with different
    // device ids do not collide. The one availability topic makes every entity unavailable as soon
    // as the status says "offline".
    return {{"name", name},
            {"unique_id", c.device_id + "_" + object},
            // The entity id Home Assistant gives it, the same in every
            // language: binary_sensor.fluvert_running, ...
            {"default_entity_id", component + "." + c.device_id + "_" + object},
            {"availability", json::array({{{"topic", c.status_topic()},
                                           {"payload_available", kOnline},
                                           {"payload_not_available", kOffline}}})},
            {"device", device},
            {"origin", origin}};
  }
  // For entities that show a value: all of them listen to the one state topic, and each template
  // picks its own field from the same message.
  json reading(const std::string& value_template) const {
    json j = config();
    j["state_topic"] = c.state_topic();
    j["value_template"] = value_template;
    return j;
  }
  // For row 1's temperature the topic is homeassistant/sensor/fluvert/temperature_1/config. The
  // front end subscribes to its own configs with one wildcard for the component and one for the
  // object, so neither may contain a slash. Without a config the payload is empty, which tells
  // Home Assistant to remove the entity.
  Message message(const std::optional<json>& j) const {
    return {c.discovery_prefix + "/" + component + "/" + c.device_id + "/" + object + "/config",
            j ? dumped(*j) : std::string()};
  }
};

// Thresholds pass through here as well as readings, so both carry the state class by which Home
// Assistant keeps long-term statistics.
json temperature(const Entity& e, const std::string& value_template) {
  json j = e.reading(value_template);
  j["device_class"] = "temperature";
  j["unit_of_measurement"] = "°C";
  j["state_class"] = "measurement";
  return j;
}

// The field is pasted in behind "value_json.", so it may also be an expression whose first term
// gets its prefix here and whose later terms bring their own. The template tests for truth, not
// for a boolean: a list works too and gives OFF when it is empty.
json on_off(const Entity& e, const std::string& field, const char* device_class) {
  json j = e.reading("{{ 'ON' if value_json." + field + " else 'OFF' }}");
  j["payload_on"] = "ON";
  j["payload_off"] = "OFF";
  j["device_class"] = device_class;
  return j;
}

// Rows count from 1, the state's array and kRowNames from 0: row 2 is read as value_json.rows[1].
// This holds only while st.rows stands in the order of the row numbers. A row not in use still
// yields all its messages, with empty payloads, so that entities announced earlier go away.
void add_row(std::vector<Message>& out, const Config& c, const RowStatus& r) {
  const std::string i = std::to_string(r.row - 1), n = std::to_string(r.row);
  const std::string name = kRowNames[r.row - 1];
  const std::string row = "value_json.rows[" + i + "].";
  auto add = [&](const std::string& object, const std::string& entity_name,
                 const std::string& value_template, bool diagnostic) {
    const Entity e{c, "sensor", object, entity_name};
    std::optional<json> j;
    if (r.in_use) {
      j = temperature(e, value_template);
      // A threshold is a setting the operator reads, not a measurement.
      if (diagnostic) (*j)["entity_category"] = "diagnostic";
    }
    out.push_back(e.message(j));
  };
  // A reading that failed is no 0 °C: it is unknown, so that the
  // statistics of the sensor do not take it.
  // A read error or a temperature above its limit, for an automation.
  const Entity problem{c, "binary_sensor", "problem_" + n, name + kRowProblem};
  std::optional<json> p;
  if (r.in_use) {
    // For row 1 the condition becomes value_json.rows[0].read_error or
    // value_json.rows[0].above_threshold; on_off adds only the first prefix.
    p = on_off(problem, "rows[" + i + "].read_error or value_json.rows[" + i + "].above_threshold",
               "problem");
  }
  out.push_back(problem.message(p));
  add("temperature_" + n, name, "{{ None if " + row + "read_error else " + row + "value_c }}",
      false);
  const auto threshold = [&](const std::string& field) { return "{{ " + row + field + " }}"; };
  // Rows 1 to 3 have one limit. From row 4 on threshold_c is the shut-off limit, and a second
  // entity shows the cooling limit.
  if (r.row < 4) {
    add("threshold_" + n, name + ": " + kThreshold, threshold("threshold_c"), true);
  } else {
    add("threshold_" + n, name + ": " + kShutOff, threshold("threshold_c"), true);
    add("cooling_threshold_" + n, name + ": " + kCooling, threshold("cooling_threshold_c"), true);
  }
}

}  // namespace

// The library sorts an object's members by key, so the order of the lists below does not reach the
// text. The front end publishes what StatePayload writes: a field added here has to be added there
// too, at its alphabetical place.
std::string state_payload(const Status& st, const std::string& device_id) {
  json rows = json::array();
  for (const RowStatus& r : st.rows) rows.push_back(row_json(r));
  // Begun as an empty object so that no countdown gives {} and not null: the discovery templates
  // look for an id in it.
  json countdowns = json::object();
  for (const Countdown& d : st.countdowns)
    countdowns[d.id] = {{"limit", d.limit},
                        {"remaining_ticks", d.remaining_ticks},
                        {"remaining_s", d.remaining_s},
                        {"restart_ticks", d.restart_ticks},
                        {"text", d.text}};
  json pins = json::array();
  for (const PinStatus& p : st.pins)
    pins.push_back({{"pin", p.pin}, {"high", p.high}, {"roles", p.roles}});
  json j = {{"sequence", st.sequence},
            {"now_ms", st.now_ms},
            {"running", st.running},
            {"stop_reason", st.stop_reason},
            {"stopped_at_ms", st.stopped_at_ms},
            {"run_started_ms", st.run_started_ms},
            {"run_elapsed_ms", st.run_elapsed_ms},
            {"mode", takeoff_mode_name(st.mode)},
            {"target", control_target_name(st.target)},
            {"tick_period_s", st.tick_period_s},
            {"valve_open", st.valve_open},
            {"coil_cooling", st.coil_cooling},
            {"lift", lift_motion_name(st.lift)},
            {"rows", rows},
            {"log_time", st.log_time},
            {"reading_age_ms", st.reading_age_ms},
            {"readings_stale", st.readings_stale},
            {"countdowns", countdowns},
            {"port_byte", st.port_byte},
            {"pins", pins},
            {"news", st.news},
            {"output_faults", st.output_faults},
            {"outputs_unproven", st.outputs_unproven}};
  // The run phase and the barometer appear only where they are in use.
  if (!st.phase.id.empty()) {
    // A value not yet learned is kept as null, so that the others stay at their positions in the
    // list.
    json learned = json::array();
    for (const auto& l : st.phase.learned_c) learned.push_back(l ? json(*l) : json(nullptr));
    j["phase"] = {{"id", st.phase.id},
                  {"name", st.phase.name},
                  {"elapsed_ms", st.phase.elapsed_ms},
                  {"waits_for", st.phase.waits_for},
                  {"text", st.phase.text},
                  {"learned_c", learned}};
  }
  if (st.pressure.in_use)
    j["pressure"] = {{"source", st.pressure.source},   {"known", st.pressure.known},
                     {"hpa", st.pressure.hpa},         {"correction_c", st.pressure.correction_c},
                     {"stopped", st.pressure.stopped}, {"text", st.pressure.text}};
  // With no id the key is missing; state_device_id then returns an empty string, which the front
  // end does not take for another column.
  if (!device_id.empty()) j["device_id"] = device_id;
  return dumped(j);
}

namespace {

using json_text::Writer;

// The members of each object in the order of their keys, as state_payload's
// tree dumps them.
void row_text(Writer& w, const RowStatus& r) {
  // The order is kept by hand: a new member goes in at its alphabetical place, or the text no
  // longer matches the tree's.
  w.open().key("above_threshold").boolean(r.above_threshold);
  w.key("colour").open_array().integer(r.back_r).integer(r.back_g).integer(r.back_b);
  w.close_array();
  if (r.cooling_threshold_c) w.key("cooling_threshold_c").number(*r.cooling_threshold_c);
  w.key("in_use").boolean(r.in_use).key("name").text(r.name);
  w.key("read_error").boolean(r.read_error).key("reading").text(r.reading);
  w.key("row").integer(r.row).key("sensor_column").integer(r.sensor_column);
  w.key("threshold_c").number(r.threshold_c).key("value_c").number(r.value_c).close();
}

void texts(Writer& w, const std::vector<std::string>& list) {
  w.open_array();
  for (const std::string& t : list) w.text(t);
  w.close_array();
}

// An object keyed by the countdowns' ids: in the order of the ids, and of
// two with one id the later, as assigning them to a tree keeps them.
void countdowns_text(Writer& w, const std::vector<Countdown>& list) {
  // Pointers are sorted, which spares copying the countdowns and their texts; they are valid only
  // while the list is.
  std::vector<const Countdown*> sorted;
  sorted.reserve(list.size());
  for (const Countdown& d : list) sorted.push_back(&d);
  // The sort must be stable: only then is the last of several equal ids also the later one in the
  // list.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Countdown* a, const Countdown* b) { return a->id < b->id; });
  w.open();
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const Countdown& d = *sorted[k];
    // All but the last of a run of equal ids are passed over. The ids b, a, b sort to a, b, b; a
    // and the second b are written, and no key appears twice.
    if (k + 1 < sorted.size() && sorted[k + 1]->id == d.id) continue;
    w.key(std::string_view(d.id)).open().key("limit").text(d.limit);
    w.key("remaining_s").number(d.remaining_s).key("remaining_ticks").integer(d.remaining_ticks);
    w.key("restart_ticks").integer(d.restart_ticks).key("text").text(d.text).close();
  }
  w.close();
}

// Room for a state with its rows and a few lines of News.
constexpr std::size_t kStateSize = 2048;

}  // namespace

// Each key is written in alphabetical order by hand, with no tree in between. The call changes the
// kept texts, so one object must not be used from two threads at once; the front end uses its own
// on the event thread only.
std::string StatePayload::operator()(const Status& st, const std::string& device_id) {
  std::string out;
  // Only a first guess that saves reallocations: a longer state makes the string grow. News is
  // added apart because its length varies.
  out.reserve(kStateSize + st.news.size());
  Writer w(out);
  w.open().key("coil_cooling").boolean(st.coil_cooling).key("countdowns");
  countdowns_text(w, st.countdowns);
  if (!device_id.empty()) w.key("device_id").text(device_id);
  w.key("lift").text(lift_motion_name(st.lift)).key("log_time").text(st.log_time);
  w.key("mode").text(takeoff_mode_name(st.mode)).key("news").written(news_.json(st.news));
  w.key("now_ms").integer(st.now_ms).key("output_faults");
  texts(w, st.output_faults);
  w.key("outputs_unproven").boolean(st.outputs_unproven);
  // The run phase and the barometer appear only where they are in use.
  if (!st.phase.id.empty()) {
    const PhaseStatus& ph = st.phase;
    w.key("phase").open().key("elapsed_ms").integer(ph.elapsed_ms).key("id").text(ph.id);
    w.key("learned_c").open_array();
    for (const auto& l : ph.learned_c) w.number(l);
    w.close_array().key("name").text(ph.name).key("text").text(ph.text);
    w.key("waits_for").text(ph.waits_for).close();
  }
  w.key("pins").open_array();
  // One kept text for each position in st.pins, not for each pin number; a pin that moves to
  // another position is compared with the roles kept there.
  roles_.resize(st.pins.size());
  for (std::size_t k = 0; k < st.pins.size(); ++k) {
    const PinStatus& p = st.pins[k];
    KeptRoles& kept = roles_[k];
    // The roles are turned into JSON again only when they differ from those kept. The valid flag
    // is needed for a pin without roles: its empty list equals that of a slot never filled, and
    // without the flag the slot's empty text would be written where [] belongs.
    if (!kept.valid || kept.roles != p.roles) {
      kept.roles = p.roles;
      kept.json.clear();
      Writer r(kept.json);
      texts(r, kept.roles);
      kept.valid = true;
    }
    w.open().key("high").boolean(p.high).key("pin").integer(p.pin).key("roles");
    w.written(kept.json).close();
  }
  w.close_array().key("port_byte").integer(st.port_byte);
  if (st.pressure.in_use) {
    w.key("pressure");
    json_text::pressure(w, st.pressure);
  }
  w.key("reading_age_ms").integer(st.reading_age_ms);
  w.key("readings_stale").boolean(st.readings_stale).key("rows").open_array();
  // The count comes from rows_, the data from st.rows: the two must have the same length.
  for (std::size_t k = 0; k < rows_.size(); ++k) w.written(rows_[k].json(st.rows[k], row_text));
  w.close_array().key("run_elapsed_ms").integer(st.run_elapsed_ms);
  w.key("run_started_ms").integer(st.run_started_ms).key("running").boolean(st.running);
  w.key("sequence").integer(st.sequence).key("stop_reason").text(st.stop_reason);
  w.key("stopped_at_ms").integer(st.stopped_at_ms);
  w.key("target").text(control_target_name(st.target));
  w.key("tick_period_s").integer(st.tick_period_s).key("valve_open").boolean(st.valve_open);
  w.close();
  return out;
}

std::string state_device_id(const std::string& payload) {
  // Parsed with exceptions off, since anyone may publish on the topic: text that is no JSON gives
  // a discarded value, which is not an object and so ends in an empty id.
  const json j = json::parse(payload, nullptr, false);
  if (!j.is_object()) return {};
  const auto id = j.find("device_id");
  return id != j.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// Row 1 is bit 0: with rows 1 and 4 in use the result is 1 + 8 = 9. The front end compares it with
// the last one to see whether discovery must be sent again.
unsigned rows_in_use(const Status& st) {
  unsigned bits = 0;
  for (const RowStatus& r : st.rows)
    if (r.in_use) bits |= 1u << (r.row - 1);
  return bits;
}

// Of the snapshot only the rows' numbers and use and the tick period enter the result. The front
// end calls this again only when the rows in use or the tick period change, so a config built from
// any other field of st would go stale.
std::vector<Message> discovery_messages(const Config& c, const Status& st) {
  std::vector<Message> out;
  for (const RowStatus& r : st.rows) add_row(out, c, r);

  const Entity reason{c, "sensor", "stop_reason", kStopReason};
  out.push_back(reason.message(reason.reading("{{ value_json.stop_reason }}")));
  // A Home Assistant state holds at most 255 characters; the whole text
  // rides along as an attribute.
  const Entity news{c, "sensor", "news", kNews};
  json n = news.reading("{{ value_json.news[:255] }}");
  n["json_attributes_topic"] = c.state_topic();
  n["json_attributes_template"] = "{{ {'text': value_json.news} | tojson }}";
  out.push_back(news.message(n));

  const Entity running{c, "binary_sensor", "running", kRunning};
  out.push_back(running.message(on_off(running, "running", "running")));
  const Entity valve{c, "binary_sensor", "valve_open", kValveOpen};
  out.push_back(valve.message(on_off(valve, "valve_open", "opening")));
  const Entity coil{c, "binary_sensor", "coil_cooling", kCoilCooling};
  out.push_back(coil.message(on_off(coil, "coil_cooling", "running")));

  // Every stop that can be counted down has its sensor; it is unknown ("None")
  // while that countdown does not run.
  for (const auto& [id, limit] : kCountdowns) {
    // The id becomes part of a template path, of the topic and of the entity's id, so it has to be
    // a plain identifier: a hyphen would be read as a minus in the template.
    const std::string key = std::string("value_json.countdowns.") + id;
    const Entity e{c, "sensor", std::string("countdown_") + id,
                   std::string(kCountdownPrefix) + limit};
    json j = e.reading("{{ " + key + ".remaining_s if '" + id +
                       "' in value_json.countdowns else None }}");
    j["device_class"] = "duration";
    j["unit_of_measurement"] = "s";
    out.push_back(e.message(j));
  }

  const Entity fault{c, "binary_sensor", "output_fault", kOutputFault};
  // output_faults is a list: any fault in it gives ON, an empty one OFF.
  json f = on_off(fault, "output_faults", "problem");
  f["json_attributes_topic"] = c.state_topic();
  f["json_attributes_template"] = "{{ {'faults': value_json.output_faults} | tojson }}";
  out.push_back(fault.message(f));

  // What the column does now.
  const std::pair<const char*, const char*> texts[] = {
      {"mode", kMode}, {"target", kTarget}, {"lift", kLift}};
  // The field is both the key in the state and the entity's object: renaming one renames the
  // other, and Home Assistant then sees a new entity.
  for (const auto& [field, title] : texts) {
    const Entity e{c, "sensor", field, title};
    out.push_back(e.message(e.reading(std::string("{{ value_json.") + field + " }}")));
  }
  const Entity run{c, "sensor", "run_time", kRunTime};
  // 90700 ms become 90.7, then 91.0, and the last filter makes it 91 without the decimal.
  json rt = run.reading("{{ (value_json.run_elapsed_ms / 1000) | round(0) | int }}");
  rt["device_class"] = "duration";
  rt["unit_of_measurement"] = "s";
  out.push_back(run.message(rt));
  const Entity age{c, "sensor", "reading_age", kReadingAge};
  // An age below zero is shown as unknown. Without the test, -1 would be rounded to 0 and look
  // like a reading taken just now.
  json ra = age.reading(
      "{{ None if value_json.reading_age_ms < 0 else (value_json.reading_age_ms / 1000) | "
      "round(0) | int }}");
  ra["device_class"] = "duration";
  ra["unit_of_measurement"] = "s";
  ra["entity_category"] = "diagnostic";
  out.push_back(age.message(ra));

  // A reading Home Assistant has not heard again for three tick periods
  // (and at least ten seconds) is shown unavailable: a controller gone
  // without its will, or one whose event thread stands still.
  const int expire_after_s = std::max(10, 3 * st.tick_period_s);
  // With a tick period of 2 s the limit is 10 s, as 3 * 2 is less; with 5 s it is 15 s. The loop
  // sees only what is in the list by now, so a new sensor has to be added above it.
  for (Message& m : out) {
    // An empty payload must stay empty to remove its entity, and parsing it would throw. Both
    // topic parts are tested because "/sensor/" does not occur in "/binary_sensor/".
    if (m.payload.empty() || (m.topic.find("/sensor/") == std::string::npos &&
                              m.topic.find("/binary_sensor/") == std::string::npos))
      continue;
    json j = json::parse(m.payload);
    j["expire_after"] = expire_after_s;
    m.payload = dumped(j);
  }

  const Entity stop{c, "button", "stop", kStopButton};
  // A button has no state to read, so it starts from the plain config without a state topic or
  // template.
  json b = stop.config();
  b["command_topic"] = c.command_topic();
  // The front end compares the payload with the same constant, character for character. No retain
  // is asked for here: it ignores a command the broker has kept.
  b["payload_press"] = kStopCommand;
  // A stop pressed while the broker is busy is not lost on the way.
  b["qos"] = 1;
  out.push_back(stop.message(b));

  const Entity stopped{c, "event", "stopped", kStopEvent};
  json ev = stopped.config();
  ev["state_topic"] = c.event_topic();
  // The event_type that stop_event sends has to be in this list; Home Assistant does not accept an
  // event of another type.
  ev["event_types"] = json::array({"stop"});
  out.push_back(stopped.message(ev));
  return out;
}

Message stop_event(const Config& c, const Status& st) {
  // Not retained, because a kept event would be delivered again at each new subscription and look
  // like another stop.
  return {c.event_topic(), dumped({{"event_type", "stop"}, {"reason", st.stop_reason}}), 1, false};
}

// With no byte before, every pin counts as changed: the front end uses this after connecting, to
// bring all relays in line, and at its end with 0, to switch them off.
std::vector<Message> relay_messages(const Config& c, std::optional<std::uint8_t> before,
                                    std::uint8_t now) {
  std::vector<Message> out;
  for (int pin = 2; pin <= 9; ++pin) {
    // Pin 2 is bit 0 and pin 9 bit 7. From 0x05 to 0x04 only bit 0 differs, so only the relays of
    // pin 2 get a message, their off payload.
    const int bit = 1 << (pin - 2);
    if (before && ((*before ^ now) & bit) == 0) continue;
    for (const RelayPin& r : c.relays) {
      const std::string& payload = (now & bit) ? r.on : r.off;
      // Several relays may follow one pin, and each gets its own message. None is retained: a kept
      // command would reach the relay again whenever it subscribes, whatever the pin is by then.
      if (r.pin == pin && !payload.empty()) out.push_back({r.topic, payload, 1, false});
    }
  }
  return out;
}

}  // namespace fluvert::mqtt
