#include "inputs/mqtt_barometer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace fluvert::inputs {

std::optional<double> payload_hpa(const std::string& payload, double hpa_per_unit) {
  const nlohmann::json j = nlohmann::json::parse(payload, nullptr, false);
  double v = 0;
  if (j.is_number()) {
    v = j.get<double>();
  } else if (j.is_object() && j.contains("pressure") && j["pressure"].is_number()) {
    v = j["pressure"].get<double>();
  } else if (j.is_string()) {
    const std::string s = j.get<std::string>();
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v * hpa_per_unit;
}

double hpa_per_unit(const std::string& unit) {
  if (unit == "hPa" || unit == "mbar") return 1;
  if (unit == "kPa") return 10;
  if (unit == "Pa") return 0.01;
  if (unit == "mmHg") return 1.333224;
  return 0;
}

MqttBarometer::MqttBarometer(mqtt::Config config, std::string topic, double hpa_per_unit,
                             long long stale_ms)
    : topic_(std::move(topic)), hpa_per_unit_(hpa_per_unit), stale_ms_(stale_ms) {
  // A client of its own beside the front end's: its will and status go to
  // a topic of their own, so its coming and going says nothing of the
  // controller's.
  config.client_id += "-barometer";
  config.base_topic += "/barometer";
  client_ =
      std::make_unique<mqtt::Client>(std::move(config), static_cast<mqtt::ClientHandler&>(*this));
}

MqttBarometer::~MqttBarometer() { client_->stop({}); }

void MqttBarometer::start() { client_->start(); }

void MqttBarometer::connected() { client_->subscribe(topic_); }

void MqttBarometer::refused(const std::string& why) {
  std::lock_guard lock(mu_);
  refused_ = why;
}

void MqttBarometer::message(const std::string& topic, const std::string& payload, bool) {
  if (topic != topic_) return;
  const auto hpa = payload_hpa(payload, hpa_per_unit_);
  std::lock_guard lock(mu_);
  if (!hpa) {
    bad_payload_ = payload.substr(0, 40);
    return;
  }
  bad_payload_.clear();
  latest_hpa_ = *hpa;
  ++received_;
}

PressureReading MqttBarometer::read(long long now_ms) {
  PressureReading r;
  std::lock_guard lock(mu_);
  if (!bad_payload_.empty()) {
    r.error = "не число: \"" + bad_payload_ + "\"";
    return r;
  }
  if (received_ == 0) {
    r.error = refused_.empty() ? "нет показаний" : "брокер отказал: " + refused_;
    return r;
  }
  // A value is as old as the first tick that saw it: the core's clock, not
  // the thread's, decides when it has grown stale.
  if (received_ != seen_) {
    seen_ = received_;
    seen_ms_ = now_ms;
  }
  if (now_ms - seen_ms_ > stale_ms_) {
    r.error = "показание не обновлялось " + std::to_string((now_ms - seen_ms_) / 60000) + " мин";
    return r;
  }
  r.ok = true;
  r.hpa = latest_hpa_;
  return r;
}

}  // namespace fluvert::inputs
