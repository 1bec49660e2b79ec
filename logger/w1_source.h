// DS18B20s on the kernel's 1-Wire bus (w1_therm): each sensor is a folder
// 28-xxxxxxxxxxxx under the bus folder with its w1_slave (the scratchpad,
// its CRC check and t=<millidegrees>) or, on newer kernels only, its
// temperature (millidegrees). Where several configured sensors share a bus
// master that offers therm_bulk_read, one conversion serves them all.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logger/source.h"

namespace fluvert::logger {

// A ROM id as the bus folder names a sensor: the family, "-", twelve
// lowercase hex digits (28-0316a2797dff). Nothing else names a folder of it.
bool is_w1_rom_id(const std::string& name);

// The two lines of w1_slave.
Reading parse_w1_slave(const std::string& text);
// The temperature attribute.
Reading parse_w1_temperature(const std::string& text);

class W1Source : public Source {
 public:
  // sensors: the ROM ids the columns read, for the bulk conversion.
  W1Source(std::string bus_dir, std::vector<std::string> sensors);

  Reading read(const std::string& rom, const std::string& json_key, long long period) override;
  std::vector<Found> list(long long timeout_ms) override;

 private:
  // Starts one conversion on every master with two or more of our sensors
  // and waits until it is done, once per period.
  void convert_in_bulk(long long period);

  std::string dir_;
  std::vector<std::string> sensors_;
  std::mutex bulk_mu_;
  long long converted_period_ = -1;
};

}  // namespace fluvert::logger
