#include "sim/faults.h"

#include <charconv>
#include <cmath>

namespace fluvert::sim {
namespace {

bool parse_seconds(const std::string& text, long long& ms) {
  if (text.empty()) return false;
  double scale = 1;
  std::string number = text;
  switch (text.back()) {
    case 's':
      number.pop_back();
      break;
    case 'm':
      scale = 60;
      number.pop_back();
      break;
    case 'h':
      scale = 3600;
      number.pop_back();
      break;
    default:
      break;
  }
  double v = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size()) return false;
  if (!std::isfinite(v) || v < 0 || v * scale > 1e9) return false;
  ms = std::llround(v * scale * 1000);
  return true;
}

}  // namespace

bool parse_fault(const std::string& text, Fault& fault, std::string& error) {
  const auto at = text.find('@');
  if (at == std::string::npos) {
    error = "fault '" + text + "' has no time: write it as KIND@TIME, e.g. water@90m";
    return false;
  }
  const std::string kind = text.substr(0, at);
  Fault f;
  if (kind == "freeze") {
    f.kind = Fault::Kind::Freeze;
  } else if (kind == "water") {
    f.kind = Fault::Kind::Water;
  } else if (kind.rfind("sensor=", 0) == 0 && kind.size() == 8 && kind[7] >= '1' &&
             kind[7] <= '5') {
    f.kind = Fault::Kind::Sensor;
    f.sensor = kind[7] - '0';
  } else {
    error = "unknown fault '" + kind + "': use freeze, water or sensor=N (N 1..5)";
    return false;
  }
  if (!parse_seconds(text.substr(at + 1), f.at_ms)) {
    error = "fault time '" + text.substr(at + 1) + "' is not a time: seconds, or with s, m or h";
    return false;
  }
  fault = f;
  return true;
}

unsigned FaultPlan::dead_sensors(long long ms) const {
  unsigned dead = 0;
  for (const auto& f : faults) {
    if (f.kind == Fault::Kind::Sensor && ms >= f.at_ms) dead |= 1u << (f.sensor - 1);
  }
  return dead;
}

bool FaultPlan::water_lost(long long ms) const {
  for (const auto& f : faults) {
    if (f.kind == Fault::Kind::Water && ms >= f.at_ms) return true;
  }
  return false;
}

long long FaultPlan::freeze_due(long long ms, long long done_ms) const {
  long long first = -1;
  for (const auto& f : faults) {
    if (f.kind != Fault::Kind::Freeze || f.at_ms > ms || f.at_ms <= done_ms) continue;
    if (first < 0 || f.at_ms < first) {
      first = f.at_ms;
    }
  }
  return first;
}

}  // namespace fluvert::sim
