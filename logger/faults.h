// What the logger says about its columns: a fault once when it starts, once
// more if it changes, and once when the column reads again; nothing while it
// lasts, so a sensor that fails for a night does not fill the journal.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "log/log_line.h"
#include "logger/reading.h"

namespace fluvert::logger {

class FaultBook {
 public:
  // names: how the messages call each column ("column 2 (Packing)").
  explicit FaultBook(std::array<std::string, kLogColumns> names) : names_(std::move(names)) {}

  // Takes one period's reading of column i (0-based) and returns what is to
  // be said about it, if anything.
  std::vector<std::string> update(std::size_t i, const Reading& r);
  // The same for the log: a log that cannot be written is said once, and
  // once more when lines go in again.
  std::vector<std::string> log_written(bool ok, const std::string& error);

 private:
  std::array<std::string, kLogColumns> names_;
  std::array<std::string, kLogColumns> fault_;  // empty: the column reads
  bool log_failed_ = false;
  std::string log_error_;
};

// "column 2 (Packing)", or "column 2" without a name.
std::string column_label(int number, const std::string& name);

}  // namespace fluvert::logger
