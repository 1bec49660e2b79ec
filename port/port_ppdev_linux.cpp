#include "port/port_ppdev_linux.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace fluvert {

namespace {

template <typename... Args>
int ioctl_retrying(int fd, unsigned long request, Args... args) {
  int rc;
  do rc = ::ioctl(fd, request, args...);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

PpdevPortWriter::PpdevPortWriter(std::string device) : device_(std::move(device)) {}

PpdevPortWriter::~PpdevPortWriter() { release(); }

void PpdevPortWriter::failed(PpdevStep step) {
  failed_step_ = static_cast<int>(step);
  failed_errno_ = errno;
}

std::string PpdevPortWriter::diagnosis() const {
  return ppdev_diagnosis(device_, static_cast<PpdevStep>(failed_step_), failed_errno_);
}

bool PpdevPortWriter::claim() {
  if (fd_ >= 0) return true;
  const int fd = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    failed(PpdevStep::Open);
    return false;
  }
  if (ioctl_retrying(fd, PPCLAIM) != 0) {
    failed(PpdevStep::Claim);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void PpdevPortWriter::release() {
  if (fd_ < 0) return;
  ::ioctl(fd_, PPRELEASE);
  ::close(fd_);
  fd_ = -1;
}

bool PpdevPortWriter::write(std::uint16_t, std::uint8_t byte) {
  if (!claim()) return false;
  unsigned char data = byte;
  if (ioctl_retrying(fd_, PPWDATA, &data) == 0) return true;
  failed(PpdevStep::Write);
  // The port may have gone (an unplugged adapter, a reloaded driver): the
  // next call starts again from opening the device.
  release();
  return false;
}

}  // namespace fluvert
