// The MQTT barometer against a real broker: what a payload gives, and a
// value that is not renewed growing stale on the core's clock.
#include "inputs/mqtt_barometer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/mqtt/broker.h"

namespace fluvert::inputs {
namespace {

TEST(MqttBarometer, PayloadsGivePressureInHectopascals) {
  const struct {
    const char* payload;
    const char* unit;
    std::optional<double> hpa;
  } rows[] = {{"1013.2", "hPa", 1013.2},
              {"\"1013.2\"", "hPa", 1013.2},
              {"{\"pressure\": 101.3}", "kPa", 1013},
              {"760", "mmHg", 1013.25},
              {"unavailable", "hPa", std::nullopt},
              {"{\"temp\": 20}", "hPa", std::nullopt},
              {"", "hPa", std::nullopt}};
  for (const auto& r : rows) {
    const auto v = payload_hpa(r.payload, hpa_per_unit(r.unit));
    ASSERT_EQ(v.has_value(), r.hpa.has_value()) << r.payload;
    if (v) {
      EXPECT_NEAR(*v, *r.hpa, 0.01) << r.payload;
    }
  }
  EXPECT_EQ(hpa_per_unit("bar"), 0);
}

TEST(MqttBarometer, AValueNotRenewedGrowsStaleOnTheCoresClock) {
  testing::Broker broker;
  mqtt::Config config;
  config.host = "127.0.0.1";
  config.port = broker.port();
  MqttBarometer baro(config, "home/barometer", 1, 10 * 60000);
  baro.start();
  EXPECT_FALSE(baro.read(0).ok);
  testing::Subscriber sensor(broker.port(), "home/#");
  // The barometer subscribes once connected; the sensor repeats until it hears.
  ASSERT_TRUE(testing::eventually([&] {
    sensor.publish("home/barometer", "1013.2");
    return baro.read(1000).ok;
  }));
  EXPECT_NEAR(baro.read(5 * 60000).hpa, 1013.2, 1e-9);
  const PressureReading stale = baro.read(12 * 60000);
  EXPECT_FALSE(stale.ok);
  EXPECT_NE(stale.error.find("не обновлялось"), std::string::npos) << stale.error;
  // A new value is a reading again.
  sensor.publish("home/barometer", "1012.9");
  ASSERT_TRUE(testing::eventually([&] { return baro.read(13 * 60000).ok; }));
  EXPECT_NEAR(baro.read(13 * 60000).hpa, 1012.9, 1e-9);
}

}  // namespace
}  // namespace fluvert::inputs
