#include "port/lpt.h"

#include <cmath>
#include <string>

#include "state/errors.h"
#include "state/publish.h"

namespace fluvert {

namespace {

const char* const kDriverError = "LPT driver error";
const char* const kInstall = "Istall ";
const char* const kOr = " or ";
const char* const kFirstLibrary = "dlportio.dll";
const char* const kSecondLibrary = "inpout32.dll";
const char* const kPortDiagnosis = "Порт LPT недоступен:";

// A port message is modal; one that comes while another is still open (a
// timer event delivered meanwhile) is suppressed rather than stacked on it:
// the operator is already reading about the same port.
void port_message(Core& c, const std::string& detail) {
  const std::string text = std::string(kDriverError) + kCrLf + detail;
  c.note("port message", text);
  if (c.message_open) return;
  struct Open {
    bool& flag;
    explicit Open(bool& f) : flag(f) { flag = true; }
    ~Open() { flag = false; }
  } open(c.message_open);
  c.op.message(text);
}

// The register only ever holds "0" and "1"; a sum that is not a whole byte
// would otherwise be wrapped onto other pins, so it is refused before any
// writer sees it.
// The register as the switching leaves it, every element "0" or "1": its
// bits, without a number conversion per pin.
bool plain_register(const ControlState& s, std::uint8_t& byte) {
  unsigned bits = 0;
  for (int k = 0; k <= 7; ++k) {
    const std::string& level = s.pin(k);
    if (level.size() != 1 || (level[0] != '0' && level[0] != '1')) return false;
    bits |= static_cast<unsigned>(level[0] - '0') << k;
  }
  byte = static_cast<std::uint8_t>(bits);
  return true;
}

std::uint8_t register_byte(const Core& c) {
  if (std::uint8_t byte = 0; plain_register(c.s, byte)) return byte;
  // Anything else is read as the number it stands for.
  double value = 0;
  double weight = 1;
  for (int k = 0; k <= 7; ++k, weight *= 2) value += weight * c.num(c.s.pin(k));
  if (!(value >= 0 && value <= 255) || value != std::floor(value)) {
    std::string texts;
    for (int k = 0; k <= 7; ++k) texts += (k ? " " : "") + c.s.pin(k);
    throw ControlError("Регистр пинов (" + texts + ") не даёт байт от 0 до 255 для порта LPT");
  }
  return static_cast<std::uint8_t>(value);
}

bool try_write(PortWriter* w, std::uint8_t byte) { return w && w->write(kLptAddress, byte); }

std::string writer_name(const PortWriter* w, const char* fallback) {
  return w ? w->name() : fallback;
}

// Message C names the platform's two writers, as messages A and B do.
std::string install_hint(const Core& c) {
  return kInstall + writer_name(c.port_first, kFirstLibrary) + kOr +
         writer_name(c.port_second, kSecondLibrary);
}

// Once per start, when neither writer reaches the port: what the writers
// know of the cause and its remedy, for the journal and standard error.
void diagnose_port(Core& c) {
  if (c.port_diagnosed) return;
  c.port_diagnosed = true;
  std::string text;
  for (const PortWriter* w : {c.port_first, c.port_second}) {
    const std::string why = w ? w->diagnosis() : std::string();
    if (!why.empty()) text += kCrLf + why;
  }
  if (text.empty()) return;
  text = kPortDiagnosis + text;
  c.note("port diagnosis", text);
  c.op.diagnose(text);
}

// While a message box was open a timer may have switched pins and written
// them; the byte this call packed is stale then and would undo that switch.
std::uint8_t byte_after_message(Core& c, std::uint8_t packed) {
  const std::uint8_t now = register_byte(c);
  if (now != packed) hand_to_outputs(c, now);
  return now;
}

}  // namespace

void LPT_set(Core& c) {
  std::uint8_t byte = register_byte(c);
  hand_to_outputs(c, byte);

  // The first writer is tried on every call, whatever port_state says.
  if (try_write(c.port_first, byte)) {
    c.s.port_state = "1";
    return;
  }
  if (c.s.port_state == "1") {
    port_message(c, writer_name(c.port_first, kFirstLibrary));
    c.s.port_state = "2";
    byte = byte_after_message(c, byte);
    if (try_write(c.port_second, byte)) return;
  } else if (c.s.port_state == "2") {
    // The second writer has carried the byte before and the operator knows the
    // first is missing: go to it at once, silently while it keeps working.
    if (try_write(c.port_second, byte)) return;
  } else {
    // A second writer that has come back is used, as the first would be.
    if (try_write(c.port_second, byte)) {
      c.s.port_state = "2";
      return;
    }
    c.s.port_state = "3";
    diagnose_port(c);
    port_message(c, install_hint(c));
    return;
  }
  diagnose_port(c);
  port_message(c, writer_name(c.port_second, kSecondLibrary));
  c.s.port_state = "3";
}

}  // namespace fluvert
