// Follows the port trace the controller appends to: one line per port write,
// "<milliseconds since the controller started> <byte in decimal>", the last
// line being the byte the port carries now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fluvert::sim {

struct TraceRow {
  long long ms = 0;
  std::uint8_t byte = 0;
  friend bool operator==(const TraceRow&, const TraceRow&) = default;
};

// Parses one line; false for anything that is not two whole numbers with the
// byte in 0..255.
bool parse_trace_line(const std::string& line, TraceRow& row);

class TraceFollower {
 public:
  explicit TraceFollower(std::string path) : path_(std::move(path)) {}

  // Reads what was appended since the last call and returns its complete
  // lines in order. A line still being written waits for its end. A file that
  // got shorter was started afresh and is read again from its beginning; a
  // missing file gives nothing.
  std::vector<TraceRow> poll();

  // Whether any row has been seen, and the last one.
  bool seen() const { return seen_; }
  std::uint8_t byte() const { return last_.byte; }
  long long last_ms() const { return last_.ms; }

 private:
  std::string path_;
  std::uint64_t offset_ = 0;
  std::string partial_;
  bool seen_ = false;
  TraceRow last_;
};

}  // namespace fluvert::sim
