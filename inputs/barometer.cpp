#include "inputs/barometer.h"

#include <charconv>

#include "inputs/iio_barometer.h"
#include "inputs/mqtt_barometer.h"
#include "state/errors.h"

namespace fluvert::inputs {

namespace {

constexpr const char* kSection = "barometer";

ControlError bad(const std::string& path, const std::string& key, const std::string& why) {
  return ControlError(path + ": [" + kSection + "] " + key + ": " + why);
}

}  // namespace

BarometerConfig read_barometer_config(const IniFile& ini, const std::string& path) {
  BarometerConfig c;
  const std::string source = ini.get(kSection, "source").value_or("none");
  if (source == "iio")
    c.source = BarometerConfig::Source::Iio;
  else if (source == "mqtt")
    c.source = BarometerConfig::Source::Mqtt;
  else if (source != "none")
    throw bad(path, "source", "iio, mqtt или none, а не \"" + source + "\"");
  c.iio_folder = ini.get(kSection, "iio_folder").value_or(kIioFolder);
  c.topic = ini.get(kSection, "topic").value_or("");
  if (c.source == BarometerConfig::Source::Mqtt && c.topic.empty())
    throw bad(path, "topic", "нужен топик барометра");
  const std::string unit = ini.get(kSection, "unit").value_or("hPa");
  c.hpa_per_unit = hpa_per_unit(unit);
  if (c.hpa_per_unit == 0) throw bad(path, "unit", "hPa, kPa, Pa или mmHg, а не \"" + unit + "\"");
  if (const auto stale = ini.get(kSection, "stale_minutes")) {
    int v = 0;
    const auto r = std::from_chars(stale->data(), stale->data() + stale->size(), v);
    if (r.ec != std::errc() || r.ptr != stale->data() + stale->size() || v < 1 || v > 120)
      throw bad(path, "stale_minutes", "целое число от 1 до 120");
    c.stale_minutes = v;
  }
  return c;
}

std::unique_ptr<PressureSource> make_barometer(const BarometerConfig& config,
                                               const std::optional<mqtt::Config>& broker) {
  switch (config.source) {
    case BarometerConfig::Source::Iio:
      return std::make_unique<IioBarometer>(config.iio_folder);
    case BarometerConfig::Source::Mqtt: {
      if (!broker)
        throw ControlError("[barometer] source = mqtt: нужен брокер (раздел [mqtt] или --mqtt)");
      auto b = std::make_unique<MqttBarometer>(*broker, config.topic, config.hpa_per_unit,
                                               config.stale_minutes * 60000LL);
      b->start();
      return b;
    }
    default:
      return nullptr;
  }
}

}  // namespace fluvert::inputs
