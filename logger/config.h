// What fluvert-logger logs and where it finds its sensors: the [logger]
// section of fluvert.ini, overridden by the command line.
//
//   [logger]
//   log = keeper.log               the log the controller reads (LogPath)
//   period = 2                     seconds between lines
//   timeout = 1.5                  a read not done by then is a failed one
//   journal = fluvert-logger.journal   beside the log unless given
//   w1 = /sys/bus/w1/devices       the kernel's 1-Wire bus folder
//   owserver = 127.0.0.1:4304
//   mqtt = 127.0.0.1:1883
//   max_age = 60                   an MQTT value older than this has failed
//   column1 = w1:28-0316a2797dff
//   name1 = Top
//   offset1 = -0.3                 added to the reading, in degrees Celsius
//   column2 = owserver:28.67C6697351FF
//   column3 = mqtt:column/sensor/tank/state          ESPHome, a plain number
//   column4 = mqtt:tele/column/SENSOR#DS18B20-2      Tasmota, JSON
//
// Relative file names in the file are taken from its folder, those on the
// command line from the current one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "log/log_line.h"

namespace fluvert::logger {

enum class SourceKind { None, W1, Owserver, Mqtt };

struct ColumnConfig {
  SourceKind source = SourceKind::None;
  // A 1-Wire ROM id (28-0316a2797dff), an owserver path
  // (/28.67C6697351FF/temperature) or an MQTT topic.
  std::string sensor;
  // Tasmota: the sensor's object in the JSON (DS18B20, DS18B20-2); empty for
  // a topic whose payload is the number itself (ESPHome).
  std::string json_key;
  std::string name;
  double offset_c = 0;
};

struct Endpoint {
  std::string host;
  int port = 0;
};

struct Config {
  std::string log = "keeper.log";
  std::string journal;  // empty: fluvert-logger.journal beside the log
  long long period_ms = 2000;
  long long timeout_ms = -1;  // -1: the default for the period
  std::string w1_dir = "/sys/bus/w1/devices";
  Endpoint owserver{"127.0.0.1", 4304};
  Endpoint mqtt{"127.0.0.1", 1883};
  long long max_age_ms = 60000;
  std::array<ColumnConfig, kLogColumns> columns;
  bool list = false;
  bool help = false;
  bool version = false;

  // A read not done by then is abandoned: the line still leaves on time.
  long long read_timeout_ms() const;
  std::string journal_path() const;
  bool uses(SourceKind kind) const;
};

// The configuration from fluvert.ini (--config FILE, or fluvert.ini in the
// current folder when it exists) and the command line after it. Throws a
// ControlError that names the option or line that is wrong.
Config load_config(const std::vector<std::string>& args);

// "HOST[:PORT]", the port default_port when not given.
Endpoint parse_endpoint(const std::string& text, int default_port, const std::string& what);

// "SOURCE:SENSOR" as a column takes it.
ColumnConfig parse_column(const std::string& text, const std::string& what);

std::string usage();

}  // namespace fluvert::logger
