// One sensor's reading, or why there is none. A fault is never a number: the
// column is then written as 0, which the controller takes as a failed reading.
#pragma once

#include <optional>
#include <string>

namespace fluvert::logger {

struct Reading {
  std::optional<double> celsius;
  std::string fault;  // why there is no reading; empty with one
  // A fault not worth saying yet: a sensor that has not had the time to
  // report once since the logger started.
  bool unsaid = false;

  static Reading value(double c) { return {c, {}, false}; }
  static Reading failed(std::string why) { return {std::nullopt, std::move(why), false}; }
  static Reading waiting(std::string why) { return {std::nullopt, std::move(why), true}; }
  bool ok() const { return celsius.has_value(); }
};

// A temperature as a DS18B20 reports it, checked for the values it gives when
// it has measured nothing: 85.0 °C after power-on, 127.94 °C when parasite
// power fails during the conversion, -127 °C from a reader that lost it, and
// anything outside the sensor's -55..125 °C.
Reading checked_celsius(double celsius);

// The column's text: the reading plus the calibration offset, or 0.
std::string column_text(const Reading& r, double offset_c);

}  // namespace fluvert::logger
