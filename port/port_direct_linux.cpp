#include "port/port_direct_linux.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define FLUVERT_HAS_PORT_IO 1
#endif

#include <cerrno>

#include "port/port_diagnosis_linux.h"

namespace fluvert {

std::string DirectPortWriter::diagnosis() const { return direct_io_diagnosis(failed_errno_); }

#if defined(FLUVERT_HAS_PORT_IO)

bool DirectPortWriter::write(std::uint16_t address, std::uint8_t byte) {
  if (permitted_address_ != address) {
    if (::ioperm(address, 1, 1) != 0) {
      failed_errno_ = errno;
      return false;
    }
    permitted_address_ = address;
  }
  ::outb(byte, address);
  return true;
}

#else

bool DirectPortWriter::write(std::uint16_t, std::uint8_t) { return false; }

#endif

}  // namespace fluvert
