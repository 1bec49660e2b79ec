#include "sim/pin_roles.h"

#include <charconv>
#include <vector>

namespace fluvert::sim {
namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

bool truth(const std::string& line) {
  const std::string t = trimmed(line);
  if (t == "True" || t == "true" || t == "TRUE") return true;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() && v != 0;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool read_pin_roles(const std::string& settings_text, PinRoles& roles) {
  constexpr std::size_t kFirstLine = 7;  // ps(1); the seven groups follow in menu order
  constexpr std::size_t kGroups = 7;
  const auto lines = split_lines(settings_text);
  if (lines.size() < kFirstLine - 1 + kGroups * 8) return false;
  PinRoles read;
  std::uint8_t* groups[kGroups] = {&read.valve_open, &read.valve_close, &read.system_stop,
                                   &read.lift_up,    &read.lift_down,   &read.coil,
                                   &read.run_signal};
  for (std::size_t g = 0; g < kGroups; ++g) {
    for (std::size_t item = 0; item < 8; ++item) {
      if (truth(lines[kFirstLine - 1 + g * 8 + item])) *groups[g] |= (1u << item);
    }
  }
  roles = read;
  return true;
}

Inputs inputs_for(std::uint8_t byte, const PinRoles& roles, bool water_supply) {
  Inputs in;
  in.heater = (byte & roles.system_stop) == 0;
  in.valve_open = (byte & roles.valve_open) != 0;
  in.valve_close = (byte & roles.valve_close) != 0;
  in.lift_up = (byte & roles.lift_up) != 0;
  in.lift_down = (byte & roles.lift_down) != 0;
  in.coil_cooling = (byte & roles.coil) != 0;
  in.water_supply = water_supply;
  return in;
}

}  // namespace fluvert::sim
