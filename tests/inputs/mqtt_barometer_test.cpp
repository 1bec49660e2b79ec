// The MQTT barometer against a real broker: what a payload gives, and a
// value that is not renewed growing stale on the core's clock.
#include "inputs/mqtt_barometer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/mqtt/broker.h"
#include "tests/support/phases_loop.h"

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

// A run learned under an MQTT barometer whose sensor then falls silent: the
// value grows stale, the correction stops with the threshold it had, the
// operator reads it once, and the column goes on.
TEST(MqttBarometer, AStaleValueInARunKeepsTheLastThresholdAndIsSaidOnce) {
  testing::Broker broker;
  mqtt::Config config;
  config.host = "127.0.0.1";
  config.port = broker.port();
  MqttBarometer baro(config, "home/barometer", 1, 60 * testing::kMinuteMs);
  baro.start();
  testing::Subscriber sensor(broker.port(), "home/#");
  ASSERT_TRUE(testing::eventually([&] {
    sensor.publish("home/barometer", "1013.0");
    return baro.read(0).ok;
  }));
  testing::PhaseRun run(testing::PhaseRunOptions{});
  run.attach(&baro);
  run.start();
  run.run(55 * testing::kMinuteMs);
  ASSERT_EQ(run.c().phases.phase, RunPhase::Takeoff);
  ASSERT_TRUE(run.c().phases.base_pressure_known);
  const int threshold = run.s().V(2).value();
  run.run(100 * testing::kMinuteMs);
  EXPECT_EQ(run.s().V(2).value(), threshold);
  const auto said = run.events_of("barometer");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("не обновлялось"), std::string::npos) << said[0];
  EXPECT_TRUE(run.s().Timer1.enabled());
}

}  // namespace
}  // namespace fluvert::inputs
