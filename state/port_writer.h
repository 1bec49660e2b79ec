// One way of writing a byte to the data register of the parallel port.
// LPT_set tries the first writer and falls back on the second.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace fluvert {

inline constexpr std::uint16_t kLptAddress = 888;  // 0x378, data register of LPT1

class PortWriter {
 public:
  virtual ~PortWriter() = default;
  // Returns false when the writer could not carry the byte (its library or
  // device is missing, or the call failed). A writer that failed to load
  // looks for its library again on the next call.
  virtual bool write(std::uint16_t address, std::uint8_t byte) = 0;
  // The library's name as the operator's message names it.
  virtual std::string name() const = 0;
  // What kept the last failed write from the port, in the platform's terms,
  // and how to mend it; empty when the writer cannot tell.
  virtual std::string diagnosis() const { return {}; }
};

// Carries every write and touches no hardware.
class NullPortWriter : public PortWriter {
 public:
  bool write(std::uint16_t, std::uint8_t) override { return true; }
  std::string name() const override { return "none"; }
};

// Carries no write, as a writer on a computer without a port.
class MissingPortWriter : public PortWriter {
 public:
  explicit MissingPortWriter(std::string name) : name_(std::move(name)) {}
  bool write(std::uint16_t, std::uint8_t) override { return false; }
  std::string name() const override { return name_; }
  std::string diagnosis() const override { return name_ + ": --port=missing"; }

 private:
  std::string name_;
};

}  // namespace fluvert
