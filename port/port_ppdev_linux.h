// Writes the data register through the kernel's parallel-port driver (ppdev).
// It needs read and write access to the device, not root.
#pragma once

#include <cstdint>
#include <string>

#include "port/port_diagnosis_linux.h"
#include "state/port_writer.h"

namespace fluvert {

class PpdevPortWriter : public PortWriter {
 public:
  explicit PpdevPortWriter(std::string device = "/dev/parport0");
  ~PpdevPortWriter() override;
  PpdevPortWriter(const PpdevPortWriter&) = delete;
  PpdevPortWriter& operator=(const PpdevPortWriter&) = delete;

  // The device is the port itself, so the address is not used. Returns false
  // when the device cannot be opened, claimed or written; the next call opens
  // and claims it afresh.
  bool write(std::uint16_t address, std::uint8_t byte) override;
  std::string name() const override { return device_; }
  std::string diagnosis() const override;

 private:
  bool claim();
  void release();
  void failed(PpdevStep step);

  std::string device_;
  int fd_ = -1;          // open and claimed between writes
  int failed_step_ = 0;  // PpdevStep of the last failure, and its errno
  int failed_errno_ = 0;
};

}  // namespace fluvert
