// The front end against a real broker: what a Home Assistant user receives,
// the remote stop and relays driven from the pin register.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "port/lpt.h"
#include "tests/mqtt/column.h"
#include "tests/mqtt/old_broker.h"

namespace fluvert {
namespace {

using nlohmann::json;
using testing::Broker;
using testing::eventually;
using testing::Subscriber;

class MqttBroker : public testing::MqttColumn {
 protected:
  bool online(Subscriber& sub) {
    return eventually([&] { return sub.last("fluvert/status") == "online"; });
  }
  Broker broker;
};

TEST_F(MqttBroker, DiscoveryGivesHomeAssistantEveryEntityItNeeds) {
  Subscriber early(broker.port(), "#");
  attach(broker.port());
  start();
  ASSERT_TRUE(online(early));
  // The stop event's config is the last the front end sends.
  ASSERT_TRUE(eventually(
      [&] { return !early.last("homeassistant/event/fluvert/stopped/config").empty(); }));
  // A user who adds the broker later still sees the device: all is retained.
  // Rows 1-3 with thresholds and problems, texts, on/offs, the output fault,
  // countdowns, stop, mode, target, lift, run time, reading age, stop event.
  const std::size_t expected = 3 * 3 + 2 + 3 + 1 + 3 + 1 + 5 + 1;
  Subscriber sub(broker.port(), "homeassistant/#");
  ASSERT_TRUE(eventually([&] { return sub.seen().size() >= expected; }));

  std::set<std::string> ids, components;
  int temperatures = 0;
  for (const auto& d : sub.seen()) {
    SCOPED_TRACE(d.topic);
    EXPECT_TRUE(d.retained);
    EXPECT_TRUE(d.topic.starts_with("homeassistant/") && d.topic.ends_with("/config") &&
                d.topic.find("/fluvert/") != std::string::npos);
    const json j = json::parse(d.payload);
    EXPECT_FALSE(j.at("name").get<std::string>().empty());
    EXPECT_TRUE(ids.insert(j.at("unique_id").get<std::string>()).second);
    EXPECT_EQ(j.at("availability").at(0).at("topic"), "fluvert/status");
    EXPECT_EQ(j.at("availability").at(0).at("payload_not_available"), "offline");
    EXPECT_EQ(j.at("device").at("identifiers").at(0), "fluvert");
    EXPECT_EQ(j.at("device").at("name"), "Fluvert");
    const std::string component = d.topic.substr(14, d.topic.find('/', 14) - 14);
    components.insert(component);
    if (component == "button") {
      EXPECT_EQ(j.at("name"), "Стоп системы");
      EXPECT_EQ(j.at("command_topic"), "fluvert/command");
      EXPECT_EQ(j.at("payload_press"), "STOP");
    } else if (component == "event") {
      EXPECT_EQ(j.at("state_topic"), "fluvert/event");
      EXPECT_EQ(j.at("event_types"), json::array({"stop"}));
    } else {
      EXPECT_EQ(j.at("state_topic"), "fluvert/state");
      EXPECT_TRUE(j.at("value_template").get<std::string>().starts_with("{{"));
    }
    if (j.value("device_class", "") == "temperature") {
      EXPECT_EQ(j.at("unit_of_measurement"), "°C");
      temperatures += d.topic.find("/temperature_") != std::string::npos;
    }
  }
  EXPECT_EQ(sub.seen().size(), expected);  // nothing of the cooler row, which is out of use
  EXPECT_EQ(temperatures, 3);
  EXPECT_EQ(components, (std::set<std::string>{"sensor", "binary_sensor", "button", "event"}));
}

TEST_F(MqttBroker, HomeAssistantComingUpOrAnOverwrittenMessageGetsTheDeviceAgain) {
  const std::string button = "homeassistant/button/fluvert/stop/config";
  Subscriber sub(broker.port(), "#");
  attach(broker.port());
  start();
  ASSERT_TRUE(online(sub));
  ASSERT_TRUE(eventually([&] { return !sub.last(button).empty(); }));
  const std::size_t told = sub.on(button).size();

  // Home Assistant restarted (without a broker that kept our messages).
  sub.publish("homeassistant/status", "online");
  EXPECT_TRUE(eventually([&] { return sub.on(button).size() > told; }));

  // Someone clears our device and says we are gone.
  sub.publish(button, "", true);
  sub.publish("fluvert/status", "offline", true);
  EXPECT_TRUE(eventually(
      [&] { return !sub.last(button).empty() && sub.last("fluvert/status") == "online"; }));
  Subscriber late(broker.port(), button);
  ASSERT_TRUE(eventually([&] { return !late.seen().empty(); }));
  EXPECT_TRUE(late.seen().back().retained);
  EXPECT_EQ(json::parse(late.seen().back().payload).at("payload_press"), "STOP");
}

TEST_F(MqttBroker, AnotherColumnOnOurTopicsIsSaidOnce) {
  Subscriber sub(broker.port(), "fluvert/status");
  attach(broker.port());
  start();
  ASSERT_TRUE(online(sub));
  run_for(2000);  // our own states come back to us: nothing to say
  const std::string said_text = "MQTT: в те же темы публикует другая колонна";
  sub.publish("fluvert/state", R"({"device_id":"still_b","running":true})", true);
  sub.publish("fluvert/state", R"({"device_id":"still_b","running":false})", true);
  ASSERT_TRUE(run_posted([&] { return said(said_text) > 0; }));
  run_for(2000);
  posted.run(c);
  EXPECT_EQ(said(said_text + ", остановка одной остановит обе: device_id still_b (fluvert)"), 1);
}

// Such a broker sends us back every message of ours on the topics we listen
// to: the column is served as by any other, asked in MQTT 5 once only.
TEST_F(MqttBroker, ABrokerOfMqtt311AloneServesTheColumnAsBefore) {
  testing::OldBroker old(broker.port());
  Subscriber sub(broker.port(), "fluvert/#");
  attach(old.port());
  start();
  ASSERT_TRUE(online(sub));
  run_for(3 * 2000);  // our own states come back to us: nothing to say
  const std::string shared = "MQTT: в те же темы публикует другая колонна";
  sub.publish("fluvert/state", R"({"device_id":"still_b","running":true})");
  ASSERT_TRUE(run_posted([&] { return said(shared) > 0; }));
  EXPECT_EQ(old.refused_v5(), 1);

  // A broker restart: the next connection is made in 3.1.1 at once.
  old.drop();
  ASSERT_TRUE(eventually([&] {
    const auto status = sub.on("fluvert/status");
    return old.relayed() >= 2 && status.size() >= 3 && status.back().payload == "online";
  }));
  run_for(3 * 2000);
  ASSERT_TRUE(eventually([&] { return !sub.last("fluvert/state").empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  posted.run(c);
  EXPECT_EQ(said(shared + ", остановка одной остановит обе: device_id still_b (fluvert)"), 1);
  EXPECT_EQ(old.refused_v5(), 1);
  const std::string where = "127.0.0.1:" + std::to_string(old.port());
  EXPECT_EQ(said("MQTT: брокер не поддерживает MQTT 5, подключение по MQTT 3.1.1: " + where), 1);
  EXPECT_EQ(said("MQTT: брокер не принял подключение"), 0);
  EXPECT_EQ(said("MQTT: нет связи с брокером " + where), 1);
}

TEST_F(MqttBroker, EveryStopIsOneEventWithItsReason) {
  Subscriber sub(broker.port(), "fluvert/event");
  Subscriber status(broker.port(), "fluvert/status");
  attach(broker.port());
  ASSERT_TRUE(online(status));
  start();
  run_for(3 * 2000);
  remote_stop(c);
  publish_status(c);
  run_for(3 * 2000);  // standing stopped is no further event
  start();
  run_for(2000);
  Stop_sys_button_click(c);
  publish_status(c);
  ASSERT_TRUE(eventually([&] { return sub.seen().size() >= 2; }));
  std::vector<std::string> reasons;
  for (const auto& d : sub.seen()) {
    EXPECT_FALSE(d.retained);
    const json j = json::parse(d.payload);
    EXPECT_EQ(j.at("event_type"), "stop");
    reasons.push_back(j.at("reason"));
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{kStoppedRemotely, kStoppedByUser}));
}

TEST_F(MqttBroker, TheRetainedStateIsTheSnapshotAfterTheLastTick) {
  s.kul(4) = true;
  apply_settings(c);
  temperatures = [](int tick) {
    // The cooler output climbs past its stop limit: a countdown runs.
    return std::array<std::string, 5>{"70.0", "70.0", "60.0", tick < 3 ? "20.0" : "95.5", "21.0"};
  };
  Subscriber live(broker.port(), "fluvert/#");
  attach(broker.port());
  ASSERT_TRUE(online(live));
  start();
  run_for(6 * 2000 + 500);
  ASSERT_GE(ticks, 6);
  const Status st = make_status(c);
  ASSERT_FALSE(st.countdowns.empty());
  ASSERT_TRUE(eventually([&] {
    const std::string p = live.last("fluvert/state");
    return !p.empty() && json::parse(p).at("sequence") == st.sequence;
  }));

  // A newcomer is given the latest snapshot, retained.
  Subscriber late(broker.port(), "fluvert/state");
  ASSERT_TRUE(eventually([&] { return !late.seen().empty(); }));
  EXPECT_TRUE(late.seen().front().retained);
  const json j = json::parse(late.seen().front().payload);
  EXPECT_EQ(j.at("sequence"), st.sequence);
  EXPECT_EQ(j.at("running"), true);
  EXPECT_EQ(j.at("mode"), "liquid");
  EXPECT_EQ(j.at("port_byte"), st.port_byte);
  EXPECT_EQ(j.at("news"), st.news);
  EXPECT_EQ(j.at("valve_open"), st.valve_open);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(j.at("rows").at(k).at("reading"), st.rows[k].reading);
    EXPECT_EQ(j.at("rows").at(k).at("value_c"), st.rows[k].value_c);
    EXPECT_EQ(j.at("rows").at(k).at("in_use"), st.rows[k].in_use);
    EXPECT_EQ(j.at("rows").at(k).at("threshold_c"), st.rows[k].threshold_c);
  }
  EXPECT_EQ(j.at("rows").at(3).at("value_c"), 95.5);
  EXPECT_EQ(j.at("rows").at(3).at("name"), "спирт на вых.") << "as the window names the row";
  for (const Countdown& d : st.countdowns)
    EXPECT_EQ(j.at("countdowns").at(d.id).at("remaining_ticks"), d.remaining_ticks);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(j.at("pins").at(k).at("high"), st.pins[k].high);
}

// One payload on the command topic, sent between two ticks of a running system.
struct CommandCase {
  const char* name;
  std::string payload;
  bool retained;
  bool stops;
};

class MqttRemoteStop : public MqttBroker, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MqttRemoteStop, OnlyTheStopStopsAndWithinTheTickItArrivesIn) {
  const CommandCase& k = GetParam();
  Subscriber sub(broker.port(), "fluvert/state");
  if (k.retained) sub.publish("fluvert/command", k.payload, true);
  attach(broker.port());
  start();
  run_for(3 * 2000 + 700);
  ASSERT_TRUE(eventually(
      [&] { return sub.last("fluvert/state").find("\"running\":true") != std::string::npos; }));
  const long long next_tick = rig.clock.due(s.Timer1);
  if (!k.retained) sub.publish("fluvert/command", k.payload);

  ASSERT_TRUE(run_posted([&] {
    return !s.Timer1.enabled() || (!events.events.empty() && events.events.back().kind == "mqtt");
  }));
  EXPECT_LT(rig.clock.now(), next_tick);
  if (k.stops) {
    EXPECT_FALSE(s.Timer1.enabled());
    EXPECT_EQ(s.stop_reason, "Остановлено удалённо");
    EXPECT_EQ(s.News, "СИСТЕМА ОСТАНОВЛЕНА\r\nОстановлено удалённо");
    EXPECT_EQ(rig.port_byte() & 0b110, 0b110);  // valve-close and system-stop pins high
    // Home Assistant learns it from the state that follows the stop.
    EXPECT_TRUE(eventually([&] {
      return sub.last("fluvert/state").find("\"stop_reason\":\"Остановлено удалённо\"") !=
             std::string::npos;
    }));
    run_for(10000);
    EXPECT_EQ(ticks, 3);
  } else {
    EXPECT_TRUE(s.Timer1.enabled());
    EXPECT_NE(events.events.back().text.find("MQTT: команда не выполнена"), std::string::npos);
    run_for(4000);
    EXPECT_EQ(ticks, 5);
  }
  if (k.retained) sub.publish("fluvert/command", "", true);
}

INSTANTIATE_TEST_SUITE_P(Payloads, MqttRemoteStop,
                         ::testing::Values(CommandCase{"Stop", "STOP", false, true},
                                           CommandCase{"LowerCase", "stop", false, false},
                                           CommandCase{"Start", "START", false, false},
                                           CommandCase{"Binary",
                                                       std::string("\x00\xff"
                                                                   "STOP",
                                                                   6),
                                                       false, false},
                                           CommandCase{"RetainedStop", "STOP", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port message box runs queued events inside the tick that opened it. The
// stop is carried out there at once (no further tick, no further box), is
// said to wait, and holds after the tick has ended, also when the rest of the
// tick switched a pin again (the system is stopped by then).
TEST_F(MqttBroker, AStopThatComesDuringAPortMessageIsCarriedOutAtOnceAndHolds) {
  Subscriber sub(broker.port(), "fluvert/status");
  attach(broker.port());
  ASSERT_TRUE(online(sub));
  start();
  run_for(2 * 2000 + 700);
  sub.publish("fluvert/command", "STOP");
  ASSERT_TRUE(eventually([&] { return posted.any(); }));

  bool stopped_inside = false;
  bool switched_again = false;
  int boxes = 0;
  rig.first.available = false;
  rig.second.available = false;
  rig.op.during_message = [&] {
    ++boxes;
    posted.run(c);
    stopped_inside = stopped_inside || !s.Timer1.enabled();
    // What the rest of the tick writes after the stop, once.
    if (stopped_inside && !std::exchange(switched_again, true)) s.pin(0) = "1";
  };
  // The next port write (the run signal's pulse ending, or the tick) opens
  // the box.
  for (int i = 0; i < 100 && boxes == 0; ++i) run_for(100);
  ASSERT_GT(boxes, 0);
  EXPECT_TRUE(stopped_inside);
  const int after = ticks;
  posted.run(c);
  run_for(10 * 2000);
  posted.run(c);
  EXPECT_EQ(ticks, after) << "no tick after the stop";
  EXPECT_FALSE(s.Timer1.enabled());
  EXPECT_EQ(s.stop_reason, "Остановлено удалённо");
  EXPECT_EQ(s.Klapan_status, "0");
  EXPECT_EQ(s.pin(0), "0");
  EXPECT_EQ(said("MQTT: остановка выполнена во время сообщения порта"), 1);
}

// The broker keeps the subscriber's session over its restart, so that what
// the front end sends when it is back reaches the subscriber whichever of the
// two connects first.
class MqttRelays : public testing::MqttColumn {
 protected:
  bool online(Subscriber& sub) {
    return eventually([&] { return sub.last("fluvert/status") == "online"; });
  }
  Broker broker{0, {}, Broker::Keeps::Sessions};
};

TEST_F(MqttRelays, FollowThePinsInOrderAndHearTheWholeRegisterAfterABrokerRestart) {
  relays = {{2, "cmnd/valve/POWER1", "ON", "OFF"},
            {3, "cmnd/valve/POWER2", "ON", "OFF"},
            {4, "column/switch/heater/command", "1", "0"}};
  // The packing crosses its threshold of 77.0 up and down: the valve opens
  // and closes again and again.
  temperatures = [](int tick) {
    return std::array<std::string, 5>{"70.0", tick % 6 < 3 ? "76.0" : "78.0", "60.0", "20.0",
                                      "21.0"};
  };
  Subscriber sub(broker.port(), "#", {}, {}, "relay-watch");
  attach(broker.port());
  ASSERT_TRUE(online(sub));
  const std::size_t from = rig.trace.rows.size();
  LPT_set(c);
  start();
  run_for(20 * 2000);
  remote_stop(c);

  // What each mapped pin did, byte by byte as the port was handed them.
  std::vector<std::pair<std::string, std::string>> expected;
  int before = -1;
  for (std::size_t i = from; i < rig.trace.rows.size(); ++i) {
    const auto& row = rig.trace.rows[i];
    for (const auto& r : relays) {
      const int bit = 1 << (r.pin - 2);
      if (before < 0 || ((before ^ row.byte) & bit))
        expected.push_back({r.topic, row.byte & bit ? r.on : r.off});
    }
    before = row.byte;
  }
  auto relayed = [&] {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& d : sub.seen())
      if (d.topic.starts_with("cmnd/") || d.topic.starts_with("column/")) {
        EXPECT_FALSE(d.retained);
        got.push_back({d.topic, d.payload});
      }
    return got;
  };
  ASSERT_TRUE(eventually([&] { return relayed().size() >= expected.size(); }));
  const auto got = relayed();
  EXPECT_EQ(got, expected);
  EXPECT_GE(std::count(got.begin(), got.end(),
                       std::pair<std::string, std::string>{"cmnd/valve/POWER1", "ON"}),
            3);
  EXPECT_EQ(got.back(), (std::pair<std::string, std::string>{"column/switch/heater/command", "1"}));

  broker.stop();
  const std::size_t seen_before = sub.seen().size();
  broker.start();
  auto since_restart = [&](const std::string& topic) {
    const auto all = sub.seen();
    std::string last;
    for (std::size_t i = seen_before; i < all.size(); ++i)
      if (all[i].topic == topic) last = all[i].payload;
    return last;
  };
  ASSERT_TRUE(eventually([&] {
    return since_restart("cmnd/valve/POWER1") == "OFF" &&
           since_restart("cmnd/valve/POWER2") == "ON" &&
           since_restart("column/switch/heater/command") == "1";
  }));
  ASSERT_TRUE(run_posted([&] { return said("MQTT: связь с брокером восстановлена") > 0; }));
  EXPECT_EQ(said("MQTT: нет связи с брокером 127.0.0.1:" + std::to_string(broker.port())), 1);
  EXPECT_EQ(said("MQTT: связь с брокером восстановлена"), 1);
}

TEST_F(MqttRelays, AtACleanExitEveryRelayIsSwitchedOffBeforeOffline) {
  relays = {{2, "cmnd/valve/POWER1", "ON", "OFF"},
            {4, "column/switch/heater/command", "1", "0"},
            {5, "cmnd/x/POWER", "ON", "OFF"},
            {8, "cmnd/run/POWER", "ON", ""}};  // says only "ON": its own timer switches it off
  Subscriber sub(broker.port(), "#");
  attach(broker.port());
  ASSERT_TRUE(online(sub));
  s.pin(0) = "1";  // valve open
  s.pin(2) = "1";  // the heater on pin 4
  s.pin(6) = "1";  // the run signal on pin 8
  LPT_set(c);
  // Pin order: the run signal's "ON" is the last of them.
  ASSERT_TRUE(eventually([&] {
    return sub.last("column/switch/heater/command") == "1" && sub.last("cmnd/run/POWER") == "ON";
  }));
  const std::size_t from = sub.seen().size();
  mqtt.reset();
  ASSERT_TRUE(eventually([&] { return sub.last("fluvert/status") == "offline"; }));
  std::vector<std::pair<std::string, std::string>> last;
  const auto seen = sub.seen();
  for (std::size_t i = from; i < seen.size(); ++i) last.push_back({seen[i].topic, seen[i].payload});
  EXPECT_EQ(last,
            (std::vector<std::pair<std::string, std::string>>{{"cmnd/valve/POWER1", "OFF"},
                                                              {"column/switch/heater/command", "0"},
                                                              {"cmnd/x/POWER", "OFF"},
                                                              {"fluvert/status", "offline"}}));
}

}  // namespace
}  // namespace fluvert
