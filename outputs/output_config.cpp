/*
 * Turns one output value into a ModbusConfig or a GpioConfig. parse_output cuts the value at its
 * first colon into kind and rest, and a Parser reads the rest according to the kind. Whatever
 * cannot be used ends in Parser::fail, whose exception quotes the whole value, so a caller never
 * gets a half-filled config. No device is opened here; only the text is checked.
 */
#include "outputs/output_config.h"

#include <charconv>
#include <set>

#include "settings/ini_file.h"
#include "state/errors.h"

namespace fluvert::outputs {

namespace {

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part, so
// parts[0] exists for every caller.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(sep, from);
    // At the last part at is npos, and npos - from is still at least the length left, so substr
    // takes the remainder.
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Holds the value by reference for its messages, so it must not outlive the string it was made
// from.
struct Parser {
  const std::string& value;

  [[noreturn]] void fail(const std::string& why) const {
    throw ControlError("bad output '" + value + "': " + why);
  }

  long number(const std::string& text, const std::string& what, long lo, long hi) const {
    long n = 0;
    // from_chars skips no blanks and takes no plus sign; comparing end with the end of the text
    // refuses "12x", and ec catches a number too large for long.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi)
      fail(what + " must be a whole number from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ", not '" + text + "'");
    return n;
  }

  // The ",key=value" options after the device or host.
  void options(ModbusConfig& m, const std::vector<std::string>& parts) const {
    // Keys are noted before they are recognised, so a repeated key is refused instead of the later
    // one winning.
    std::set<std::string> seen;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::size_t eq = parts[i].find('=');
      const std::string key = parts[i].substr(0, eq);
      const std::string v = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
      if (!seen.insert(key).second) fail(key + " is given twice");
      // The serial-only keys test m.rtu in the condition itself, so "baud" on a TCP board falls
      // through to the last branch and is refused, not ignored.
      if (key == "baud" && m.rtu) {
        m.baud = static_cast<int>(number(v, "baud", 50, 4000000));
      } else if (key == "unit") {
        // Address 0 is the broadcast a serial board never answers; a TCP
        // gateway also takes 255 for "the device itself".
        m.unit =
            v == "255" && !m.rtu ? 255 : static_cast<int>(number(v, "unit", m.rtu ? 1 : 0, 247));
      } else if (key == "parity" && m.rtu) {
        if (v != "N" && v != "E" && v != "O") fail("parity is N, E or O, not '" + v + "'");
        m.parity = v[0];
      } else if (key == "stop" && m.rtu) {
        m.stop_bits = static_cast<int>(number(v, "stop", 1, 2));
      } else if (key == "timeout") {
        // A slow gateway on a radio link may take seconds; past a minute a
        // board is as good as gone.
        m.timeout_ms = static_cast<int>(number(v, "timeout", 10, 60000));
      } else if (key == "coil") {
        // Eight coils follow from this one and addresses end at 65535, so the highest first coil
        // is 65528.
        m.coil = static_cast<int>(number(v, "coil", 0, 65536 - 8));
      } else {
        fail("unknown option '" + parts[i] + "'");
      }
    }
  }

  ModbusConfig modbus(const std::string& rest, bool rtu) const {
    ModbusConfig m;
    m.rtu = rtu;
    const std::vector<std::string> parts = split(rest, ',');
    if (parts[0].empty()) fail(rtu ? "no serial device" : "no host");
    if (rtu) {
      m.device = parts[0];
    } else {
      m.host = parts[0];
      // A bracketed IPv6 address keeps its colons; the port follows "]:".
      const std::size_t colon = parts[0].rfind(':');
      const std::size_t bracket = parts[0].rfind(']');
      // In "[::1]:1502" the last colon (5) is behind the bracket (4), so a port follows; in
      // "[::1]" it is at 2, inside the address, and the default port stays.
      if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        m.host = parts[0].substr(0, colon);
        m.port = static_cast<int>(number(parts[0].substr(colon + 1), "port", 1, 65535));
      }
      if (m.host.size() > 2 && m.host.front() == '[' && m.host.back() == ']')
        m.host = m.host.substr(1, m.host.size() - 2);
      // A value such as ":502" passes the first check, and its host turns out empty only once the
      // port is cut off.
      if (m.host.empty()) fail("no host");
    }
    options(m, parts);
    return m;
  }

  GpioConfig gpio(const std::string& rest) const {
    GpioConfig g;
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos || colon == 0)
      fail("give the chip and eight lines: gpio:CHIP:L2,L3,...,L9");
    g.chip = rest.substr(0, colon);
    std::vector<std::string> parts = split(rest.substr(colon + 1), ',');
    // The flag counts only as a ninth part, and is removed so that the check below sees just the
    // lines.
    if (parts.size() == 9 && parts[8] == "active-low") {
      g.active_low = true;
      parts.pop_back();
    }
    if (parts.size() != 8)
      fail("give one line per data pin 2..9 (eight, '-' for none), not " +
           std::to_string(parts.size()));
    std::set<unsigned> used;
    // Index k stands for pin k + 2; a pin given as "-" keeps its empty optional.
    for (std::size_t k = 0; k < 8; ++k) {
      if (parts[k] == "-") continue;
      const auto line = static_cast<unsigned>(
          number(parts[k], "the line of pin " + std::to_string(k + 2), 0, 65535));
      if (!used.insert(line).second) fail("line " + parts[k] + " is given to two pins");
      g.lines[k] = line;
    }
    if (used.empty()) fail("no pin is mapped to a line");
    return g;
  }
};

}  // namespace

// Without a colon the whole value is the kind and the rest is empty, so a bare "modbus-tcp" is
// refused for having no host.
OutputConfig parse_output(const std::string& value) {
  const Parser p{value};
  const std::size_t colon = value.find(':');
  const std::string kind = value.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : value.substr(colon + 1);
  if (kind == "modbus-rtu") return p.modbus(rest, true);
  if (kind == "modbus-tcp") return p.modbus(rest, false);
  if (kind == "gpio") return p.gpio(rest);
  p.fail("the kind is modbus-rtu, modbus-tcp or gpio");
}

std::vector<std::string> chosen_outputs(const std::vector<std::string>& command_line,
                                        const std::string& ini_path) {
  // The two sources are not merged: one output on the command line sets aside all those of the ini
  // file, which is then not read.
  if (!command_line.empty()) return command_line;
  return IniFile::read(ini_path).all("outputs", "output");
}

}  // namespace fluvert::outputs
