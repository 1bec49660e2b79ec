// The [barometer] section of fluvert.ini: where the air pressure comes from.
//
//   [barometer]
//   source = iio              ; iio, mqtt or none (the default)
//   iio_folder = /sys/bus/iio/devices
//   topic = home/barometer/pressure   ; mqtt: the topic, on the [mqtt] broker
//   unit = hPa                ; mqtt: hPa, kPa, Pa or mmHg
//   stale_minutes = 10        ; mqtt: a value older than this is no reading
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frontends/mqtt/config.h"
#include "settings/ini_file.h"
#include "state/run_phases.h"

namespace fluvert::inputs {

struct BarometerConfig {
  enum class Source { None, Iio, Mqtt } source = Source::None;
  std::string iio_folder;
  std::string topic;
  double hpa_per_unit = 1;
  int stale_minutes = 10;
};

// Throws a ControlError naming the file and key of a value it cannot use.
BarometerConfig read_barometer_config(const IniFile& ini, const std::string& path);

// The source the configuration asks for, started; none for "none". An MQTT
// source needs the broker of the [mqtt] section.
std::unique_ptr<PressureSource> make_barometer(const BarometerConfig& config,
                                               const std::optional<mqtt::Config>& broker);

}  // namespace fluvert::inputs
