#include "inputs/iio_barometer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace fluvert::inputs {

namespace {

namespace fs = std::filesystem;

constexpr double kHpaPerKpa = 10;

// The number a sysfs attribute holds ("100.325000\n"), if it holds one.
std::optional<double> attribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  char buf[64] = {};
  in.read(buf, sizeof buf - 1);
  const std::string text(buf, static_cast<std::size_t>(in.gcount()));
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos || last == std::string::npos) return std::nullopt;
  double v = 0;
  const char* end = text.data() + last + 1;
  const auto r = std::from_chars(text.data() + first, end, v);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> pressure_kpa(const fs::path& device) {
  if (auto v = attribute(device / "in_pressure_input")) return v;
  const auto raw = attribute(device / "in_pressure_raw");
  const auto scale = attribute(device / "in_pressure_scale");
  if (raw && scale) return *raw * *scale;
  return std::nullopt;
}

std::vector<fs::path> devices(const std::string& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("iio:device", 0) == 0) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

PressureReading IioBarometer::read(long long) {
  PressureReading r;
  if (!device_.empty()) {
    if (const auto kpa = pressure_kpa(device_)) {
      r.ok = true;
      r.hpa = *kpa * kHpaPerKpa;
      return r;
    }
    device_.clear();
  }
  for (const fs::path& d : devices(folder_)) {
    if (const auto kpa = pressure_kpa(d)) {
      device_ = d.string();
      r.ok = true;
      r.hpa = *kpa * kHpaPerKpa;
      return r;
    }
  }
  r.error = "нет показаний в " + folder_ + "/iio:device*/in_pressure_input";
  return r;
}

}  // namespace fluvert::inputs
