// What a sensor's answer means, what the logger says about it and how its
// configuration is read: plain logic, no bus, no clock.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "logger/config.h"
#include "logger/faults.h"
#include "logger/mqtt_source.h"
#include "logger/reading.h"
#include "logger/runner.h"
#include "logger/w1_source.h"
#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert::logger {
namespace {

struct AnswerCase {
  const char* name;
  Reading (*parse)(const std::string&, const std::string&);
  const char* text;
  const char* json_key;
  std::optional<double> celsius;
  const char* fault;  // a part of the fault's words
};

Reading w1_slave(const std::string& t, const std::string&) { return parse_w1_slave(t); }
Reading w1_temperature(const std::string& t, const std::string&) { return parse_w1_temperature(t); }

constexpr const char* kGood =
    "72 01 4b 46 7f ff 0e 10 57 : crc=57 YES\n72 01 4b 46 7f ff 0e 10 57 t=23125\n";

TEST(SensorAnswers, AreReadingsOrFaultsNeverFalseNumbers) {
  const AnswerCase cases[] = {
      {"w1_slave", w1_slave, kGood, "", 23.125, ""},
      {"w1_slave below zero", w1_slave,
       "5e ff 4b 46 7f ff 02 10 11 : crc=11 YES\n5e ff 4b 46 7f ff 02 10 11 t=-10125\n", "",
       -10.125, ""},
      {"CRC failure", w1_slave,
       "72 01 4b 46 7f ff 0e 10 57 : crc=aa NO\n72 01 4b 46 7f ff 0e 10 57 t=23125\n", "",
       std::nullopt, "CRC"},
      {"power-on 85", w1_slave,
       "50 05 4b 46 7f ff 0c 10 1c : crc=1c YES\n50 05 4b 46 7f ff 0c 10 1c t=85000\n", "",
       std::nullopt, "power-on"},
      {"parasite power", w1_slave,
       "ff 07 4b 46 7f ff 01 10 2a : crc=2a YES\nff 07 4b 46 7f ff 01 10 2a t=127937\n", "",
       std::nullopt, "parasite"},
      {"all-zero scratchpad", w1_slave,
       "00 00 00 00 00 00 00 00 00 : crc=00 YES\n00 00 00 00 00 00 00 00 00 t=0\n", "",
       std::nullopt, "all-zero"},
      {"empty w1_slave", w1_slave, "", "", std::nullopt, "no reading"},
      {"cut-off w1_slave", w1_slave, "72 01 4b 46 7f ff 0e 10 57 : crc=57 YES\n", "", std::nullopt,
       "no reading"},
      {"temperature", w1_temperature, "23125\n", "", 23.125, ""},
      {"temperature -127", w1_temperature, "-127000\n", "", std::nullopt, "did not answer"},
      {"temperature no number", w1_temperature, "abc\n", "", std::nullopt, "no reading"},
      {"ESPHome", parse_mqtt_payload, "78.4", "", 78.4, ""},
      {"ESPHome nan", parse_mqtt_payload, "nan", "", std::nullopt, "no number"},
      {"ESPHome text", parse_mqtt_payload, "unavailable", "", std::nullopt, "no number"},
      {"Tasmota one sensor", parse_mqtt_payload,
       R"({"Time":"2026-01-01T10:00:00","DS18B20":{"Id":"0316A2797DFF","Temperature":66.3},"TempUnit":"C"})",
       "DS18B20", 66.3, ""},
      {"Tasmota second of two", parse_mqtt_payload,
       R"({"DS18B20-1":{"Temperature":70.1},"DS18B20-2":{"Temperature":25.5},"TempUnit":"C"})",
       "DS18B20-2", 25.5, ""},
      {"Tasmota in Fahrenheit", parse_mqtt_payload,
       R"({"DS18B20":{"Temperature":212.0},"TempUnit":"F"})", "DS18B20", 100.0, ""},
      {"Tasmota without the sensor", parse_mqtt_payload, R"({"DS18B20-1":{"Temperature":70.1}})",
       "DS18B20-3", std::nullopt, "no DS18B20-3"},
      {"Tasmota temperature null", parse_mqtt_payload, R"({"DS18B20":{"Temperature":null}})",
       "DS18B20", std::nullopt, "no Temperature"},
      {"Tasmota no JSON", parse_mqtt_payload, "{oops", "DS18B20", std::nullopt, "no JSON"},
  };
  for (const auto& c : cases) {
    const Reading r = c.parse(c.text, c.json_key);
    ASSERT_EQ(r.ok(), c.celsius.has_value()) << c.name << ": " << r.fault;
    if (c.celsius)
      EXPECT_NEAR(*r.celsius, *c.celsius, 1e-9) << c.name;
    else
      EXPECT_NE(r.fault.find(c.fault), std::string::npos) << c.name << ": " << r.fault;
    // A fault is written as 0 whatever the offset; a reading with it.
    EXPECT_EQ(column_text(r, -0.5), r.ok() ? log_column_text(*c.celsius - 0.5) : "0") << c.name;
  }
}

TEST(FaultBook, SaysAFaultOnceWhenItStartsOrChangesAndOnceWhenItEnds) {
  FaultBook book({"column 1 (Top)", "column 2", "column 3", "column 4", "column 5"});
  struct Step {
    Reading r;
    std::vector<std::string> said;
  };
  const Step steps[] = {
      // A sensor that has not yet had its time to report is not a fault to say.
      {Reading::waiting("no message yet on t"), {}},
      {Reading::value(20), {}},
      {Reading::failed("CRC failure"), {"column 1 (Top): CRC failure; written as 0"}},
      {Reading::failed("CRC failure"), {}},
      {Reading::failed("not on the bus"), {"column 1 (Top): not on the bus; written as 0"}},
      {Reading::failed("not on the bus"), {}},
      {Reading::value(21), {"column 1 (Top): reads again"}},
      {Reading::value(22), {}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(book.update(0, steps[i].r), steps[i].said) << "step " << i;
    // Another column's faults are its own.
    EXPECT_TRUE(book.update(1, Reading::value(30)).empty());
  }
  EXPECT_EQ(book.log_written(false, "cannot open the log x"),
            std::vector<std::string>{"cannot open the log x; tried again every period"});
  EXPECT_TRUE(book.log_written(false, "cannot open the log x").empty());
  EXPECT_EQ(book.log_written(true, ""), std::vector<std::string>{"the log is written again"});
  EXPECT_TRUE(book.log_written(true, "").empty());
}

TEST(Periods, AMissedPeriodIsSkippedNotCaughtUp) {
  struct Case {
    long long now, next;
  } cases[] = {{-5, 0}, {0, 2000}, {1999, 2000}, {2000, 4000}, {9100, 10000}};
  for (const auto& c : cases) EXPECT_EQ(next_period_start(0, 2000, c.now), c.next) << c.now;
}

struct ConfigCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // nullptr: accepted
};

TEST(LoggerConfig, RefusesWhatCannotBeMeantAndNamesIt) {
  const ConfigCase cases[] = {
      {"defaults", {}, nullptr},
      {"w1 column", {"--column", "1=w1:28-0316a2797dff"}, nullptr},
      {"owserver column", {"--column=2=owserver:28.67C6697351FF"}, nullptr},
      {"mqtt column", {"--column", "3=mqtt:tele/column/SENSOR#DS18B20-2"}, nullptr},
      {"no column 6", {"--column", "6=w1:28-0316a2797dff"}, "N from 1 to 5"},
      {"ROM id reaching out of the bus", {"--column", "1=w1:../../etc"}, "no 1-Wire ROM id"},
      {"unknown source", {"--column", "1=gpio:4"}, "no source"},
      {"owserver path reaching up", {"--column", "1=owserver:/28.1/../x"}, "no owserver path"},
      {"MQTT wildcard", {"--column", "1=mqtt:tele/+/SENSOR"}, "no wildcards"},
      {"period too short", {"--period", "0.01"}, "outside"},
      {"period no number", {"--period", "2s"}, "no number"},
      {"offset too large", {"--offset", "1=15"}, "more than any sensor"},
      {"bad port", {"--owserver", "host:99999"}, "no port"},
      {"option without value", {"--log"}, "needs a value"},
      {"unknown option", {"--frobnicate"}, "unknown option"},
      {"missing config file", {"--config", "no-such.ini"}, "no such file"},
  };
  for (const auto& c : cases) {
    std::string error;
    try {
      load_config(c.args);
    } catch (const ControlError& e) {
      error = e.what();
    }
    if (!c.error)
      EXPECT_EQ(error, "") << c.name;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST(LoggerConfig, TheCommandLineOverridesTheIniFileWhosePathsAreItsOwn) {
  testing::TempDir dir;
  std::ofstream(dir.file("fluvert.ini")) << "[mqtt]\nhost = elsewhere\n"
                                            "[logger]\nlog = keeper.log\nperiod = 5\n"
                                            "owserver = ow.local\ncolumn1 = w1:28-0316a2797dff\n"
                                            "name1 = Top\noffset1 = -0.3\n"
                                            "column2 = mqtt:column/sensor/packing/state\n";
  const Config c = load_config({"--config", dir.file("fluvert.ini"), "--period", "1", "--column",
                                "2=owserver:28.67C6697351FF", "--name", "2=Packing"});
  EXPECT_EQ(c.log, dir.file("keeper.log"));
  EXPECT_EQ(c.journal_path(), dir.file("fluvert-logger.journal"));
  EXPECT_EQ(c.period_ms, 1000);
  EXPECT_EQ(c.owserver.host, "ow.local");
  EXPECT_EQ(c.owserver.port, 4304);
  EXPECT_EQ(c.columns[0].source, SourceKind::W1);
  EXPECT_EQ(c.columns[0].name, "Top");
  EXPECT_DOUBLE_EQ(c.columns[0].offset_c, -0.3);
  EXPECT_EQ(c.columns[1].source, SourceKind::Owserver);
  EXPECT_EQ(c.columns[1].sensor, "/28.67C6697351FF/temperature");
  EXPECT_EQ(c.columns[1].name, "Packing");
  EXPECT_EQ(c.columns[2].source, SourceKind::None);
  // The reads leave room for the line within its period.
  EXPECT_EQ(c.read_timeout_ms(), 800);
}

}  // namespace
}  // namespace fluvert::logger
