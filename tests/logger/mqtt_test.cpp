// Sensors over a real mosquitto broker started by the test: ESPHome's plain
// numbers and Tasmota's JSON reach their columns, a payload that is no number
// and a topic gone quiet are written as 0, and --list finds what is there.
#include <gtest/gtest.h>

#include "tests/logger/program.h"

namespace fluvert::logger {
namespace {

using fluvert::testing::Broker;
using fluvert::testing::Subscriber;
using fluvert::testing::TempDir;
using namespace testing;

constexpr const char* kTop = "column/sensor/top/state";
constexpr const char* kTasmota = "tele/column/SENSOR";
constexpr const char* kTasmotaPayload =
    R"({"Time":"2026-01-01T10:00:00","DS18B20-1":{"Id":"0316A2797DFF","Temperature":66.3},)"
    R"("DS18B20-2":{"Id":"0416A2797DAA","Temperature":25.5},"TempUnit":"C"})";
constexpr const char* kBad = "column/sensor/bad/state";
constexpr const char* kQuiet = "column/sensor/quiet/state";

TEST(MqttLogger, EsphomeAndTasmotaSensorsWithAFaultyAndAStaleTopic) {
  TempDir dir;
  Broker broker;
  Subscriber device(broker.port(), "none/#");
  device.publish(kTop, "78.4", true);
  device.publish(kTasmota, kTasmotaPayload, true);
  device.publish(kBad, "unavailable", true);
  device.publish(kQuiet, "30.1", true);
  const std::string address = "127.0.0.1:" + std::to_string(broker.port());

  std::string listed;
  ASSERT_EQ(run_to_end({FLUVERT_LOGGER, "--list", "--w1", dir.file("no-bus"), "--owserver",
                        "127.0.0.1:1", "--mqtt", address},
                       dir.file("list.out"), listed),
            0);
  EXPECT_NE(listed.find(std::string("mqtt:") + kTop + "  78.40 °C"), std::string::npos) << listed;
  EXPECT_NE(listed.find(std::string("mqtt:") + kTasmota + "#DS18B20-2  25.50 °C"),
            std::string::npos)
      << listed;

  const std::string log = dir.file("keeper.log");
  pid_t logger = spawn({FLUVERT_LOGGER,
                        "--log",
                        log,
                        "--period",
                        "0.2",
                        "--mqtt",
                        address,
                        "--max-age",
                        "1",
                        "--column",
                        std::string("1=mqtt:") + kTop,
                        "--column",
                        std::string("2=mqtt:") + kTasmota + "#DS18B20-1",
                        "--column",
                        std::string("3=mqtt:") + kTasmota + "#DS18B20-2",
                        "--column",
                        std::string("4=mqtt:") + kBad,
                        "--column",
                        std::string("5=mqtt:") + kQuiet,
                        "--offset",
                        "1=-0.4"},
                       dir.file("logger.out"));
  using Columns = std::array<std::string, 5>;
  LogFields f;
  const auto shows = [&](const Columns& want) { return last_fields(log, f) && f.column == want; };
  EXPECT_TRUE(eventually([&] {
    return shows({"78.00", "66.30", "25.50", "0", "30.10"});
  })) << read_file(log);
  // The devices go on reporting, all but the quiet one, which goes stale.
  EXPECT_TRUE(eventually([&] {
    device.publish(kTop, "78.6");
    device.publish(kTasmota, kTasmotaPayload);
    return shows({"78.20", "66.30", "25.50", "0", "0"});
  })) << read_file(log);

  stop_child(logger);
  const std::string journal = read_file(dir.file("fluvert-logger.journal"));
  const auto count = [&](const std::string& text) {
    int n = 0;
    for (auto at = journal.find(text); at != std::string::npos; at = journal.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("column 4: \"unavailable\" is no number; written as 0"), 1) << journal;
  EXPECT_EQ(count("column 5: stale: no message on column/sensor/quiet/state"), 1) << journal;
  EXPECT_EQ(count("column 1"), 0) << journal;
}

}  // namespace
}  // namespace fluvert::logger
