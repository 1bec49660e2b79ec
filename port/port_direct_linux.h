// Writes the data register with direct port I/O (ioperm and outb). It needs
// the raw-I/O capability (root) and an x86 processor; elsewhere every write
// fails.
#pragma once

#include <cstdint>
#include <string>

#include "state/port_writer.h"

namespace fluvert {

class DirectPortWriter : public PortWriter {
 public:
  // Returns false when access to the address is refused; it is asked for
  // again on the next call.
  bool write(std::uint16_t address, std::uint8_t byte) override;
  std::string name() const override { return "ioperm 0x378"; }
  std::string diagnosis() const override;

 private:
  [[maybe_unused]] int permitted_address_ = -1;
  int failed_errno_ = 0;  // of the last refused ioperm; 0: no port I/O here
};

}  // namespace fluvert
