// A barometer the Linux IIO subsystem offers (a BMP280 or BME280 on I2C
// through the bmp280 module, or any other): the first
// "<folder>/iio:device*/in_pressure_input" there is, in kPa, or
// in_pressure_raw times in_pressure_scale where the driver gives those.
#pragma once

#include <string>

#include "state/run_phases.h"

namespace fluvert::inputs {

inline constexpr const char* kIioFolder = "/sys/bus/iio/devices";

class IioBarometer : public PressureSource {
 public:
  explicit IioBarometer(std::string folder = kIioFolder) : folder_(std::move(folder)) {}
  std::string source_name() const override { return "IIO"; }
  // Reads the device's file; a file that is gone or holds no number is a
  // failed reading, and the device is looked for again next time.
  PressureReading read(long long now_ms) override;

 private:
  std::string folder_;
  std::string device_;  // the device folder found last
};

}  // namespace fluvert::inputs
