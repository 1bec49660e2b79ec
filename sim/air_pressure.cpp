#include "sim/air_pressure.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fluvert::sim {

namespace {

constexpr double kAntoineA = 5.24677;
constexpr double kAntoineB = 1598.673;
constexpr double kAntoineC = -46.424;
constexpr double kKelvin = 273.15;
constexpr double kHpaPerBar = 1000;

}  // namespace

double ethanol_boiling_c(double hpa) {
  return kAntoineB / (kAntoineA - std::log10(hpa / kHpaPerBar)) - kAntoineC - kKelvin;
}

double PressurePlan::at(long long ms) const {
  if (drift_ms <= 0 || ms >= drift_ms) return drift_ms <= 0 ? start_hpa : end_hpa;
  if (ms <= 0) return start_hpa;
  return start_hpa +
         (end_hpa - start_hpa) * static_cast<double>(ms) / static_cast<double>(drift_ms);
}

double PressurePlan::boiling_shift_c(long long ms) const {
  const double p = at(ms);
  // At the table's own pressure the curve stays exactly where it is.
  if (p == kNormalPressureHpa) return 0;
  return ethanol_boiling_c(p) - ethanol_boiling_c(kNormalPressureHpa);
}

bool write_iio_pressure(const std::string& folder, double hpa, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path device = fs::path(folder) / "iio:device0";
  std::error_code ec;
  fs::create_directories(device, ec);
  if (ec) {
    error = "cannot make " + device.string() + ": " + ec.message();
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.6f\n", hpa / 10);
  const fs::path file = device / "in_pressure_input";
  const fs::path tmp = device / "in_pressure_input.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      error = "cannot write " + tmp.string();
      return false;
    }
  }
#if defined(_WIN32)
  // Windows renames over no existing file; the reader there may miss one
  // reading, never see half of one.
  fs::remove(file, ec);
#endif
  fs::rename(tmp, file, ec);
  if (ec) {
    error = "cannot replace " + file.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace fluvert::sim
