/*
 * Checks the MQTT messages built from a Config and a Status, without any broker: discovery
 * messages, the JSON state payload and relay commands. Most tests fill a Status through
 * status_with_rows, pass it to a builder and parse the JSON that comes back. The state payload has
 * two producers, the function state_payload and the object StatePayload, which is kept from one
 * snapshot to the next; one test drives both through the same chain of changes and compares their
 * bytes. Relay commands depend on two port bytes, the one before and the one now.
 */
#include "frontends/mqtt/messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/fakes.h"

namespace fluvert::mqtt {
namespace {

using nlohmann::json;

// Bit k of in_use stands for row k + 1, so 0b0011 puts rows 1 and 2 in use and leaves 3 and 4 out.
Status status_with_rows(unsigned in_use) {
  Status st;
  for (int k = 0; k < 4; ++k) {
    st.rows[k].row = k + 1;
    st.rows[k].in_use = in_use & (1u << k);
  }
  // Row 4 has its cooling threshold whatever the mask says, so a test can tell a row out of use
  // from a row without a threshold.
  st.rows[3].cooling_threshold_c = 30;
  return st;
}

TEST(MqttDiscovery, ARowOutOfUseTakesItsEntitiesAwayAndTheRestStay) {
  Config c;
  const auto all = discovery_messages(c, status_with_rows(0b1111));
  const auto fewer = discovery_messages(c, status_with_rows(0b0011));
  // A row out of use must not shorten the list: its messages keep their topics and places and lose
  // only their payloads. An empty retained payload is what clears the broker's stored message and
  // makes Home Assistant drop the entity.
  ASSERT_EQ(all.size(), fewer.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].topic);
    EXPECT_EQ(all[i].topic, fewer[i].topic);
    EXPECT_TRUE(all[i].retain);
    EXPECT_FALSE(all[i].payload.empty());
    // The slash ties the digit to the end of the object's name, as in
    // "cooling_threshold_4/config".
    const bool of_rows_3_4 = all[i].topic.find("_3/") != std::string::npos ||
                             all[i].topic.find("_4/") != std::string::npos;
    // Compared as two booleans, so it fails both when a message of row 3 or 4 survives and when
    // one of another row is emptied.
    EXPECT_EQ(fewer[i].payload.empty(), of_rows_3_4);
  }
  // The cooler row has its stop limit and its coil-cooling threshold.
  const auto cooling = std::find_if(all.begin(), all.end(), [](const Message& m) {
    return m.topic == "homeassistant/sensor/fluvert/cooling_threshold_4/config";
  });
  ASSERT_NE(cooling, all.end());
  EXPECT_EQ(json::parse(cooling->payload).at("name"), "спирт на вых.: охлаждение");
}

// What Home Assistant's current discovery asks of every entity, and what
// sets some apart.
TEST(MqttDiscovery, EveryEntityByTodaysRules) {
  Config c;
  c.sw_version = "1.4.0";
  c.configuration_url = "http://192.0.2.5:8080/";
  Status st = status_with_rows(0b1111);
  st.tick_period_s = 5;
  for (const Message& m : discovery_messages(c, st)) {
    SCOPED_TRACE(m.topic);
    // An empty payload would make parse throw, which is why all four rows are in use here.
    const json j = json::parse(m.payload);
    // homeassistant/<component>/fluvert/<object>/config
    const std::string component = m.topic.substr(14, m.topic.find('/', 14) - 14);
    // Skips "homeassistant/" and the slash after the component (15), then "fluvert/" (8), and
    // leaves out "/config" (7) at the end. For
    // homeassistant/sensor/fluvert/cooling_threshold_4/config, 55 characters long, the object
    // starts at 15 + 6 + 8 = 29 and takes 55 - 7 - 29 = 19 characters.
    const std::string object =
        m.topic.substr(15 + component.size() + 8, m.topic.size() - 7 - (15 + component.size() + 8));
    EXPECT_EQ(j.at("default_entity_id"), component + ".fluvert_" + object);
    EXPECT_FALSE(j.contains("object_id"));
    EXPECT_EQ(j.at("origin").at("name"), "Fluvert");
    EXPECT_EQ(j.at("device").at("name"), "Fluvert");
    EXPECT_EQ(j.at("device").at("sw_version"), "1.4.0");
    EXPECT_EQ(j.at("device").at("configuration_url"), "http://192.0.2.5:8080/");
    const bool diagnostic =
        object.find("threshold") != std::string::npos || object == "reading_age";
    EXPECT_EQ(j.value("entity_category", ""), diagnostic ? "diagnostic" : "");
    if (component == "button" || component == "event") {
      EXPECT_EQ(j.value("qos", 1), 1);
      EXPECT_FALSE(j.contains("expire_after"));
    } else {
      // Follows from tick_period_s = 5 set above: 3 * 5 = 15 seconds without a state before Home
      // Assistant shows the entity as unavailable.
      EXPECT_EQ(j.at("expire_after"), 15) << "three tick periods";
    }
    if (object.starts_with("temperature_")) {
      // Topics count rows from 1 and the JSON array from 0: temperature_4 gives '4' - '1' = 3,
      // hence rows[3].
      const std::string row = "value_json.rows[" + std::to_string(object.back() - '1') + "]";
      EXPECT_EQ(j.at("value_template"),
                "{{ None if " + row + ".read_error else " + row + ".value_c }}");
    }
  }
  // Another column is another device.
  c.device_id = "still_b";
  const json other = json::parse(discovery_messages(c, st).front().payload);
  EXPECT_EQ(other.at("device").at("name"), "Fluvert still_b");
  EXPECT_EQ(other.at("device").at("identifiers").at(0), "still_b");
  EXPECT_EQ(other.at("availability").at(0).at("topic"), "still_b/status");
}

TEST(MqttState, BytesThatAreNoUtf8DoNotLoseTheSnapshot) {
  Status st = status_with_rows(1);
  // Neither 0xff nor 0xfe can occur in UTF-8, and each becomes a U+FFFD of its own. The 0xc3 below
  // opens a two-byte character that never ends and becomes one. By default the JSON library throws
  // on such bytes when dumping, and the whole snapshot would be lost.
  st.news = "Ошибка \xff\xfe чтения";
  st.rows[0].reading = "7\xc3";
  st.countdowns.push_back({"net_vodi", "Перегрев холодильника", 12, 24, -1,
                           "Остановка «Перегрев холодильника» через 12 циклов (24 с)"});
  const json j = json::parse(state_payload(st));
  EXPECT_EQ(j.at("news"), "Ошибка \uFFFD\uFFFD чтения");
  EXPECT_EQ(j.at("rows").at(0).at("reading"), "7\uFFFD");
  EXPECT_EQ(j.at("countdowns").at("net_vodi").at("remaining_s"), 24);
  EXPECT_EQ(j.at("countdowns").at("net_vodi").at("text"),
            "Остановка «Перегрев холодильника» через 12 циклов (24 с)");
  EXPECT_EQ(j.at("rows").at(3).at("cooling_threshold_c"), 30);
  // The threshold is optional: a row without one has no such key at all, not a null.
  EXPECT_FALSE(j.at("rows").at(0).contains("cooling_threshold_c"));
  EXPECT_EQ(j.at("output_faults"), json::array());
  st.output_faults = {"Реле Modbus не отвечает: 192.0.2.7:502 unit 1 (Connection timed out)"};
  st.outputs_unproven = true;
  const json faulty = json::parse(state_payload(st));
  EXPECT_EQ(faulty.at("output_faults").at(0), st.output_faults[0]);
  EXPECT_EQ(faulty.at("outputs_unproven"), true);
}

// One front end's snapshots, event after event, written straight into the
// text: each the bytes the tree of state_payload dumps.
struct StateStep {
  const char* name;
  // A plain function pointer, so a step captures nothing and can act only on the Status it is
  // handed.
  void (*change)(Status&);
};

TEST(MqttState, TheWrittenPayloadIsWhatTheTreeDumpsEventAfterEvent) {
  const StateStep steps[] = {
      {"first", [](Status&) {}},
      {"same again", [](Status& st) { ++st.sequence; }},
      {"a reading",
       [](Status& st) {
         st.rows[1].reading = "78.65";
         st.rows[1].value_c = 78.65;
       }},
      {"a colour", [](Status& st) { st.rows[1].back_g = 200; }},
      {"the cooling threshold", [](Status& st) { st.rows[3].cooling_threshold_c.reset(); }},
      {"a pin", [](Status& st) { st.pins[0].high = true; }},
      {"a role",
       [](Status& st) {
         st.pins[6].roles = {"puls", "zm"};
       }},
      {"no utf-8",
       [](Status& st) {
         st.news = "Ошибка \xff чтения";
         st.rows[0].reading = "7\xc3";
       }},
      {"a countdown",
       [](Status& st) {
         st.countdowns.push_back({"peregrev", "Перегрев", 3, 6.5, -1, "через 3 цикла"});
       }},
      {"countdowns out of their ids' order, one id twice",
       [](Status& st) {
         // The ids arrive as peregrev, net_vodi, time_error, while the library's object keeps its
         // keys sorted and holds each once. The second net_vodi has other numbers, so the writer
         // must settle a repeated id exactly as the tree does.
         st.countdowns.push_back({"net_vodi", "Нет воды", 12, 24, -1, "через 12 циклов"});
         st.countdowns.push_back({"time_error", "Ошибка времени", 5, 10, 2, "перезапуск"});
         st.countdowns.push_back({"net_vodi", "Нет воды", 11, 22, -1, "через 11 циклов"});
         // Bad UTF-8 inside a key, a control character, a tab and a number small enough for an
         // exponent: each must be escaped or formatted as the library does it.
         st.countdowns.push_back({"id \xfe", "\x01", 1, 2.5e-7, -1, "tab\there"});
       }},
      {"two faults, a pin with no role",
       [](Status& st) {
         st.output_faults = {"Реле Modbus не отвечает", "GPIO: \"линия\" занята"};
         st.pins[2].roles.clear();
       }},
      {"a phase and the pressure",
       [](Status& st) {
         st.phase.id = "heads";
         st.phase.learned_c = {78.5, std::nullopt};
         st.pressure.in_use = true;
         st.pressure.hpa = 1013.25;
       }},
      {"a fault", [](Status& st) { st.output_faults = {"Реле Modbus не отвечает"}; }},
      {"the mode, the target, the lift",
       [](Status& st) {
         st.mode = TakeoffMode::Pwm;
         st.target = ControlTarget::Packing;
         st.lift = LiftMotion::Down;
         st.running = true;
       }},
      {"large and negative counts",
       [](Status& st) {
         // The largest 64-bit unsigned value, which would come out as -1 if written as signed; the
         // run time below, 10000 hours in milliseconds, does not fit in 32 bits.
         st.sequence = 18446744073709551615u;
         st.run_elapsed_ms = 36000000000;
         st.reading_age_ms = -1;
         st.port_byte = 255;
         st.stop_reason = "Перегрев \"куба\"\r\n";
       }},
      {"back as first", [](Status& st) { st = status_with_rows(0b1011); }},
  };
  Status st = status_with_rows(0b1011);
  for (int k = 0; k < 8; ++k) st.pins[k].pin = k + 2;
  // Lives through all the steps, and the changes pile up in st, so anything it carries over from
  // an earlier snapshot shows as a difference from the freshly built tree.
  StatePayload kept;
  for (const StateStep& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(st);
    st.now_ms += 400;
    EXPECT_EQ(kept(st), state_payload(st));
    // The same object is asked for another device at once, so the device changes on every call and
    // text kept for one must not leak into the other.
    EXPECT_EQ(kept(st, "still_b"), state_payload(st, "still_b"));
  }
}

struct RelayCase {
  const char* name;
  // Empty when no byte has been sent yet; every mapped relay is then told its state.
  std::optional<std::uint8_t> before;
  std::uint8_t now;
  std::vector<std::pair<std::string, std::string>> sent;
};

class MqttRelays : public ::testing::TestWithParam<RelayCase> {};

TEST_P(MqttRelays, OnlyMappedPinsThatChangedInPinOrder) {
  Config c;
  // Listed with pin 9 first, so that pin order in the result cannot come from the list's order.
  // Pin p is bit p - 2 of the byte: valve 0x01, heater 0x40, pump 0x80. The heater's empty off
  // payload means that nothing is sent when its pin falls.
  c.relays = {{9, "cmnd/pump/POWER", "ON", "OFF"},
              {2, "cmnd/valve/POWER1", "1", "0"},
              {8, "cmnd/heater/POWER1", "ON", ""}};
  std::vector<std::pair<std::string, std::string>> sent;
  for (const Message& m : relay_messages(c, GetParam().before, GetParam().now)) {
    // A retained command would be replayed to a relay each time it subscribes, long after the
    // column had moved on.
    EXPECT_FALSE(m.retain);
    EXPECT_EQ(m.qos, 1);
    sent.push_back({m.topic, m.payload});
  }
  EXPECT_EQ(sent, GetParam().sent);
}

// In the first case 0x01 gives the valve "1" and the pump "OFF", while the heater is low and has
// no off payload. In UnmappedPinsAreSilent, 0x3e changes bits 1 to 5, pins 3 to 7, which no relay
// uses.
INSTANTIATE_TEST_SUITE_P(
    Cases, MqttRelays,
    ::testing::Values(
        RelayCase{"FirstByteSendsEveryRelay",
                  std::nullopt,
                  0x01,
                  {{"cmnd/valve/POWER1", "1"}, {"cmnd/pump/POWER", "OFF"}}},
        RelayCase{"NoChange", 0x81, 0x81, {}}, RelayCase{"UnmappedPinsAreSilent", 0x00, 0x3e, {}},
        RelayCase{
            "BothChange", 0x01, 0x80, {{"cmnd/valve/POWER1", "0"}, {"cmnd/pump/POWER", "ON"}}},
        RelayCase{"OneOfTwo", 0x81, 0x80, {{"cmnd/valve/POWER1", "0"}}},
        RelayCase{"RunSignalSaysOnlyOn", 0x00, 0x40, {{"cmnd/heater/POWER1", "ON"}}},
        RelayCase{"AndNothingWhenItFalls", 0x40, 0x00, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert::mqtt
