#include "sim/port_trace.h"

#include <charconv>
#include <fstream>

namespace fluvert::sim {

bool parse_trace_line(const std::string& line, TraceRow& row) {
  const char* p = line.data();
  const char* end = line.data() + line.size();
  while (end > p && (end[-1] == '\r' || end[-1] == ' ')) --end;
  while (p < end && *p == ' ') ++p;
  long long ms = 0;
  auto r1 = std::from_chars(p, end, ms);
  if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != ' ') return false;
  p = r1.ptr;
  while (p < end && *p == ' ') ++p;
  int byte = 0;
  auto r2 = std::from_chars(p, end, byte);
  if (r2.ec != std::errc() || r2.ptr != end || byte < 0 || byte > 255 || ms < 0) return false;
  row.ms = ms;
  row.byte = static_cast<std::uint8_t>(byte);
  return true;
}

std::vector<TraceRow> TraceFollower::poll() {
  std::vector<TraceRow> rows;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return rows;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(static_cast<std::streamoff>(in.tellg()));
  if (size < offset_) {
    offset_ = 0;
    partial_.clear();
  }
  if (size == offset_) return rows;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk(size - offset_, '\0');
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  chunk.resize(static_cast<std::size_t>(in.gcount()));
  offset_ += chunk.size();
  partial_ += chunk;
  std::size_t start = 0;
  for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', start)) {
    TraceRow row;
    if (parse_trace_line(partial_.substr(start, nl - start), row)) {
      rows.push_back(row);
      last_ = row;
      seen_ = true;
    }
    start = nl + 1;
  }
  partial_.erase(0, start);
  return rows;
}

}  // namespace fluvert::sim
