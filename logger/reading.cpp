/*
 * Sorts out the values that stand for a failed measurement, and turns a reading into its column's
 * text.
 */
#include "logger/reading.h"

#include <cmath>

#include "log/log_line.h"

namespace fluvert::logger {

Reading checked_celsius(double c) {
  if (!std::isfinite(c)) return Reading::failed("no number");
  if (c == 85.0) return Reading::failed("85.0 °C, the power-on value: no conversion was made");
  // The raw value is 127.9375, 0.0025 away, so an exact comparison would miss it.
  if (std::fabs(c - 127.94) < 0.01)
    return Reading::failed("127.94 °C: the conversion lost its parasite power");
  if (c == -127.0) return Reading::failed("-127 °C: the sensor did not answer");
  if (c < -55.0 || c > 125.0)
    return Reading::failed(log_column_text(c) + " °C is outside -55..125");
  return Reading::value(c);
}

std::string column_text(const Reading& r, double offset_c) {
  if (!r.ok()) return kLogNoReading;
  // The offset comes after the checks, which therefore judge the uncorrected value.
  return log_column_text(*r.celsius + offset_c);
}

}  // namespace fluvert::logger
