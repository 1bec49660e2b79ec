/*
 * Reads the phase settings key by key, checking each for form and range; a key that is absent
 * keeps the default of a fresh PhaseSettings. The Section helpers throw on the first bad value,
 * before load_phase_settings has stored anything in the core. The path stored beside the settings
 * is where phases_click later writes the on/off choice.
 */
#include "phases/phase_config.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "phases/set_point.h"
#include "state/errors.h"

namespace fluvert {

namespace {

class Section {
 public:
  Section(const IniFile& ini, const std::string& path) : ini_(ini), path_(path) {}

  double number(const char* key, double fallback, double low, double high) const {
    const auto text = ini_.get(kPhasesSection, key);
    if (!text) return fallback;
    double v = 0;
    const char* end = text->data() + text->size();
    const auto r = std::from_chars(text->data(), end, v);
    // The isfinite test is needed because from_chars also reads "nan", which would pass both range
    // comparisons. A decimal comma, as in "75,0", stops the reading early and is refused.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v) || v < low || v > high)
      throw ControlError(path_ + ": [" + kPhasesSection + "] " + key + " = " + *text +
                         ": нужно число от " + figure(low) + " до " + figure(high));
    return v;
  }

  // Read as a double first, so "5.0" counts as 5 while "5.5" is refused.
  int whole(const char* key, int fallback, int low, int high) const {
    const double v = number(key, fallback, low, high);
    if (v != std::floor(v))
      throw ControlError(path_ + ": [" + kPhasesSection + "] " + key + ": нужно целое число");
    return static_cast<int>(v);
  }

  // In hundredths of a degree, as the logger shows them.
  int hundredths_of(const char* key, int fallback, double low, double high) const {
    // The file and the limits are in degrees, the fallback and the result in hundredths: a
    // fallback of 5 goes in as 0.05.
    const double v = number(key, fallback / 100.0, low, high);
    return static_cast<int>(hundredths(v));
  }

  bool flag(const char* key, bool fallback) const {
    const auto text = ini_.get(kPhasesSection, key);
    if (!text) return fallback;
    // The word must match exactly; anything in neither list is an error, not a silent "off".
    for (const char* yes : {"on", "yes", "true", "1"})
      if (*text == yes) return true;
    for (const char* no : {"off", "no", "false", "0"})
      if (*text == no) return false;
    throw ControlError(path_ + ": [" + kPhasesSection + "] " + key + " = " + *text +
                       ": нужно on или off");
  }

 private:
  static std::string figure(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the string is built from the end it returns.
    return std::string(buf, r.ptr);
  }
  const IniFile& ini_;
  const std::string& path_;
};

}  // namespace

PhaseSettings read_phase_settings(const IniFile& ini, const std::string& path) {
  const Section sec(ini, path);
  PhaseSettings d;
  PhaseSettings s;
  s.enabled = sec.flag("enabled", d.enabled);
  s.heat_until_c = sec.number("heat_until", d.heat_until_c, 30, 99);
  s.stall_minutes = sec.whole("stall_minutes", d.stall_minutes, 1, 120);
  s.hold_minutes = sec.whole("hold_minutes", d.hold_minutes, 1, 240);
  // The band starts at 0.01 because with zero any change of the mean would restart the hold
  // window; a delta of zero is allowed.
  s.band_hundredths = sec.hundredths_of("band", d.band_hundredths, 0.01, 1);
  s.delta_hundredths = sec.hundredths_of("delta", d.delta_hundredths, 0, 2);
  s.bound_c = sec.number("bound", d.bound_c, 0, 5);
  s.max_step_hpa = sec.number("max_step", d.max_step_hpa, 0.1, 50);
  return s;
}

void load_phase_settings(Core& c, const std::string& ini_path) {
  c.phases.settings = read_phase_settings(IniFile::read(ini_path), ini_path);
  c.phases.ini_path = ini_path;
}

std::string phases_ini_path(const Core& c) {
  // Empty until load_phase_settings has succeeded.
  if (!c.phases.ini_path.empty()) return c.phases.ini_path;
  return (std::filesystem::path(c.settings_path).parent_path() / "fluvert.ini").string();
}

}  // namespace fluvert
