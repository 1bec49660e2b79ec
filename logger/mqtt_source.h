// Sensors that report over MQTT: ESPHome's <prefix>/sensor/<name>/state, a
// plain number, and Tasmota's tele/<topic>/SENSOR, JSON with a DS18B20 or
// DS18B20-<n> object holding Temperature. The broker's client runs on a
// thread of libmosquitto's; a read looks at the last value taken and never
// waits for the network. A value older than max_age has failed.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logger/config.h"
#include "logger/source.h"

struct mosquitto;
struct mosquitto_message;

namespace fluvert::logger {

// A payload as a column reads it: json_key empty for a plain number, else the
// Tasmota object of that name.
Reading parse_mqtt_payload(const std::string& payload, const std::string& json_key);

class MqttSource : public Source {
 public:
  // topics: (topic, json_key) of every column that reads MQTT.
  MqttSource(Endpoint broker, long long max_age_ms,
             std::vector<std::pair<std::string, std::string>> topics);
  ~MqttSource() override;
  MqttSource(const MqttSource&) = delete;
  MqttSource& operator=(const MqttSource&) = delete;

  Reading read(const std::string& topic, const std::string& json_key, long long period) override;
  // The sensors heard within timeout_ms on every topic of ESPHome and Tasmota.
  std::vector<Found> list(long long timeout_ms) override;

 private:
  struct Value {
    Reading reading;
    long long at_ms = 0;
  };
  static long long now_ms();
  void take(const mosquitto_message& m);

  Endpoint broker_;
  long long max_age_ms_;
  std::vector<std::pair<std::string, std::string>> topics_;
  std::vector<std::string> subscriptions_;
  mosquitto* m_ = nullptr;
  long long started_ms_ = 0;
  std::mutex mu_;
  std::condition_variable heard_cv_;
  std::map<std::pair<std::string, std::string>, Value> values_;
  // Listing: every topic heard with its payload.
  bool listing_ = false;
  std::map<std::string, std::string> heard_;
};

}  // namespace fluvert::logger
