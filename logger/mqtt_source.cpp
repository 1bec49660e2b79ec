/*
 * Keeps the latest value of each configured topic, so that reading a column never waits for the
 * network. The client library's own thread receives messages and calls take, which parses them and
 * stores the result with its arrival time; read looks it up and judges its age. Both sides share
 * the maps and the subscription list under mu_. list borrows the same connection, swaps in
 * wildcard subscriptions and collects raw payloads in heard_.
 */
#include "logger/mqtt_source.h"

#include <mosquitto.h>

#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

namespace fluvert::logger {

namespace {

constexpr int kKeepaliveS = 30;
constexpr auto kFirstValuesWait = std::chrono::milliseconds(1000);

// Blanks around the number are allowed, but anything else beside it is not: " 21.5\n" passes and
// "21.5 C" fails.
bool plain_number(const std::string& text, double& v) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  const char* end = text.data() + last + 1;
  const auto r = std::from_chars(text.data() + first, end, v);
  return r.ec == std::errc() && r.ptr == end;
}

// The size test keeps the subtraction from wrapping below zero on short topics.
bool is_tasmota_sensor_topic(const std::string& topic) {
  return topic.size() > 7 && topic.compare(topic.size() - 7, 7, "/SENSOR") == 0;
}

}  // namespace

Reading parse_mqtt_payload(const std::string& payload, const std::string& json_key) {
  if (json_key.empty()) {
    double v = 0;
    if (!plain_number(payload, v))
      return Reading::failed("\"" + payload.substr(0, 40) + "\" is no number");
    return checked_celsius(v);
  }
  // With false as the last argument a syntax error gives a discarded value instead of an
  // exception, which must not escape into the C library that calls take.
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return Reading::failed("the message is no JSON object");
  const auto sensor = json.find(json_key);
  if (sensor == json.end() || !sensor->is_object())
    return Reading::failed("no " + json_key + " in the message");
  const auto t = sensor->find("Temperature");
  if (t == sensor->end() || !t->is_number())
    return Reading::failed(json_key + " holds no Temperature");
  // TempUnit stands beside the sensor objects, not inside them. A 68 with unit F becomes (68 - 32)
  // * 5 / 9 = 20.
  double c = t->get<double>();
  const auto unit = json.find("TempUnit");
  if (unit != json.end() && unit->is_string() && unit->get<std::string>() == "F")
    c = (c - 32) * 5 / 9;
  return checked_celsius(c);
}

long long MqttSource::now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

MqttSource::MqttSource(Endpoint broker, long long max_age_ms,
                       std::vector<std::pair<std::string, std::string>> topics)
    : broker_(std::move(broker)), max_age_ms_(max_age_ms), topics_(std::move(topics)) {
  for (const auto& [topic, key] : topics_) subscriptions_.push_back(topic);
  mosquitto_lib_init();
  // A clean session means the broker forgets the subscriptions when the connection ends, so the
  // connect callback makes them again after each successful connect.
  m_ = mosquitto_new(nullptr, true, this);
  mosquitto_reconnect_delay_set(m_, 1, 10, true);
  mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
    if (rc != 0) return;
    auto* source = static_cast<MqttSource*>(self);
    std::vector<std::string> topics;
    {
      // Copied under the lock because list may replace the subscriptions while the network thread
      // is connecting.
      std::lock_guard lock(source->mu_);
      topics = source->subscriptions_;
    }
    for (const auto& topic : topics) mosquitto_subscribe(m, nullptr, topic.c_str(), 0);
  });
  mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
    static_cast<MqttSource*>(self)->take(*msg);
  });
  // The broker may come later than the logger: the client keeps trying.
  started_ms_ = now_ms();
  mosquitto_connect_async(m_, broker_.host.c_str(), broker_.port, kKeepaliveS);
  mosquitto_loop_start(m_);
  // Retained values come as soon as the subscriptions are made: the first
  // line waits for them a little rather than start with zeros.
  std::unique_lock lock(mu_);
  // The wait releases mu_, so take can store values meanwhile. With no topics, as for list, it
  // ends at once.
  heard_cv_.wait_for(lock, kFirstValuesWait, [this] { return values_.size() >= topics_.size(); });
}

MqttSource::~MqttSource() {
  // The network thread must have stopped before the client and this object's members go, since its
  // callbacks use both.
  mosquitto_disconnect(m_);
  mosquitto_loop_stop(m_, true);
  mosquitto_destroy(m_);
}

void MqttSource::take(const mosquitto_message& m) {
  const std::string topic = m.topic;
  const std::string payload(static_cast<const char*>(m.payload),
                            static_cast<std::size_t>(std::max(0, m.payloadlen)));
  const long long at = now_ms();
  std::lock_guard lock(mu_);
  if (listing_) heard_[topic] = payload;
  // No break after a match: one Tasmota message may feed several columns through different keys. A
  // payload that fails to parse is stored too, so read returns its fault.
  for (const auto& [t, key] : topics_)
    if (t == topic) values_[{t, key}] = {parse_mqtt_payload(payload, key), at};
  heard_cv_.notify_all();
}

Reading MqttSource::read(const std::string& topic, const std::string& json_key, long long) {
  std::lock_guard lock(mu_);
  // The timeout goes unused, as nothing here blocks on the network. With max_age_ms_ at 60000, a
  // silent topic is waiting up to 60000 ms after the start and failed from 60001.
  const auto it = values_.find({topic, json_key});
  if (it == values_.end()) {
    // A device that reports every max_age has not missed a report yet.
    if (now_ms() - started_ms_ <= max_age_ms_)
      return Reading::waiting("no message yet on " + topic);
    return Reading::failed("no message on " + topic + " since the logger started");
  }
  // The words stay the same while the value ages, so the fault is said once.
  if (now_ms() - it->second.at_ms > max_age_ms_)
    return Reading::failed("stale: no message on " + topic + " for more than " +
                           std::to_string(max_age_ms_) + " ms");
  return it->second.reading;
}

std::vector<Source::Found> MqttSource::list(long long timeout_ms) {
  const std::vector<std::string> everything = {"+/sensor/+/state", "tele/+/SENSOR"};
  {
    std::lock_guard lock(mu_);
    listing_ = true;
    subscriptions_ = everything;
  }
  // Serves a client that is already connected; one that connects during the sleep gets the same
  // topics through the connect callback. The lock is free meanwhile so that take can fill heard_.
  for (const auto& topic : everything) mosquitto_subscribe(m_, nullptr, topic.c_str(), 0);
  // Retained values come at once; others with the devices' next report.
  std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  std::lock_guard lock(mu_);
  std::vector<Found> out;
  for (const auto& [topic, payload] : heard_) {
    if (!is_tasmota_sensor_topic(topic)) {
      out.push_back({topic, parse_mqtt_payload(payload, {}), {}});
      continue;
    }
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    if (!json.is_object()) continue;
    // One Tasmota message can yield several sensors, each listed as TOPIC#KEY, the form that
    // parse_column accepts after "mqtt:".
    for (const auto& [key, value] : json.items())
      if (key.rfind("DS18B20", 0) == 0)
        out.push_back({topic + "#" + key, parse_mqtt_payload(payload, key), {}});
  }
  return out;
}

}  // namespace fluvert::logger
