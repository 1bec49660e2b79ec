// A source of readings: the kernel's 1-Wire bus, an owserver, an MQTT broker.
// Each column reads one sensor of one source.
#pragma once

#include <string>
#include <vector>

#include "logger/reading.h"

namespace fluvert::logger {

class Source {
 public:
  virtual ~Source() = default;

  // Reads one sensor once. It may block as long as the bus does; the caller
  // runs it on a thread of the sensor's own and abandons it at its deadline.
  // `period` counts the lines, so that a bus converts all its sensors once
  // per line rather than once per sensor.
  virtual Reading read(const std::string& sensor, const std::string& json_key,
                       long long period) = 0;

  struct Found {
    std::string sensor;  // as a column names it after "SOURCE:"
    Reading reading;
    std::string note;  // what else the source tells of it (resolution, conversion time)
  };
  // Every sensor the source can see now, read once (for --list).
  virtual std::vector<Found> list(long long timeout_ms) = 0;
};

// Runs read() on a thread of its own and waits for it at most timeout_ms; a
// read still running then is left to finish alone and counts as failed.
Reading read_within(Source& source, const std::string& sensor, const std::string& json_key,
                    long long period, long long timeout_ms);

}  // namespace fluvert::logger
