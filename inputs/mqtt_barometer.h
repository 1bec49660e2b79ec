// A barometer on an MQTT topic (a Home Assistant or ESPHome sensor): the
// payload is a plain number ("1013.2") or a JSON object with a "pressure"
// number, in hPa unless the configuration names kPa, Pa or mmHg. The
// connection is the [mqtt] section's broker, on a thread of its own; the
// tick only takes the latest value.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "frontends/mqtt/client.h"
#include "state/run_phases.h"

namespace fluvert::inputs {

// The pressure in hPa a payload gives, if it gives one.
std::optional<double> payload_hpa(const std::string& payload, double hpa_per_unit);
// hPa per unit for "hPa", "kPa", "Pa" or "mmHg"; 0 for anything else.
double hpa_per_unit(const std::string& unit);

class MqttBarometer : public PressureSource, private mqtt::ClientHandler {
 public:
  // stale_ms: a value not renewed for this long (on the core's clock) is no
  // reading any more.
  MqttBarometer(mqtt::Config config, std::string topic, double hpa_per_unit, long long stale_ms);
  ~MqttBarometer() override;

  void start();
  std::string source_name() const override { return "MQTT " + topic_; }
  PressureReading read(long long now_ms) override;

 private:
  void connected() override;
  void lost(const std::string&) override {}
  void refused(const std::string& why) override;
  void message(const std::string& topic, const std::string& payload, bool retained) override;
  void published(int) override {}

  const std::string topic_;
  const double hpa_per_unit_;
  const long long stale_ms_;
  std::unique_ptr<mqtt::Client> client_;

  std::mutex mu_;                    // guards what the client's thread hands over
  unsigned long long received_ = 0;  // messages with a good value so far
  double latest_hpa_ = 0;
  std::string refused_;
  std::string bad_payload_;

  // The core's side, on the event thread only.
  unsigned long long seen_ = 0;
  long long seen_ms_ = -1;
};

}  // namespace fluvert::inputs
