#include "port/port_direct_linux.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define FLUVERT_HAS_PORT_IO 1
#endif

namespace fluvert {

#if defined(FLUVERT_HAS_PORT_IO)

bool DirectPortWriter::write(std::uint16_t address, std::uint8_t byte) {
  if (permitted_address_ != address) {
    if (::ioperm(address, 1, 1) != 0) return false;
    permitted_address_ = address;
  }
  ::outb(byte, address);
  return true;
}

#else

bool DirectPortWriter::write(std::uint16_t, std::uint8_t) { return false; }

#endif

}  // namespace fluvert
