#include "output/lpt.h"

#include <string>

namespace fluvert {

namespace {

const char* const kDriverError = "LPT driver error";
const char* const kInstallHint = "Istall dlportio.dll or inpout32.dll";

// A port message is modal; one that comes while another is still open (a
// timer event delivered meanwhile) is suppressed rather than stacked on it.
void port_message(Core& c, const std::string& detail) {
  const std::string text = std::string(kDriverError) + kCrLf + detail;
  c.note("port message", text);
  if (c.message_open) return;
  c.message_open = true;
  try {
    c.op.message(text);
  } catch (...) {
    c.message_open = false;
    throw;
  }
  c.message_open = false;
}

bool try_write(PortWriter* w, std::uint8_t byte) {
  return w && w->write(kLptAddress, byte);
}

std::string writer_name(PortWriter* w, const char* fallback) { return w ? w->name() : fallback; }

}  // namespace

void LPT_set(Core& c) {
  double value = 0;
  double weight = 1;
  for (int k = 0; k <= 7; ++k, weight *= 2) value += weight * c.num(c.s.pin(k));
  const auto byte = static_cast<std::uint8_t>(static_cast<int>(value) & 0xFF);

  if (c.trace) c.trace->byte_written(byte);

  // The first writer is tried on every call, whatever port_state says.
  if (try_write(c.port_first, byte)) {
    c.s.port_state = "1";
    return;
  }
  if (c.s.port_state == "1") {
    port_message(c, writer_name(c.port_first, "dlportio.dll"));
    c.s.port_state = "2";
    if (try_write(c.port_second, byte)) return;
  } else if (c.s.port_state == "2") {
    // The second writer has carried the byte before: go to it at once, and
    // stay silent while it keeps working.
    if (try_write(c.port_second, byte)) return;
  } else {
    c.s.port_state = "3";
    port_message(c, kInstallHint);
    return;
  }
  port_message(c, writer_name(c.port_second, "inpout32.dll"));
  c.s.port_state = "3";
}

}  // namespace fluvert
