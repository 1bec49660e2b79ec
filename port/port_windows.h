// The two port-access libraries of Windows, reached by name at run time:
// dlportio.dll with DlPortWritePortUchar and inpout32.dll (inpoutx64.dll in a
// 64-bit build) with Out32. Each is loaded at its first write and looked for
// again after a failure, so a library installed while the program runs is
// taken up on the next write.
#pragma once

#include <cstdint>
#include <string>

#include "state/port_writer.h"

namespace fluvert {

class LibraryPortWriter : public PortWriter {
 public:
  ~LibraryPortWriter() override;
  LibraryPortWriter(const LibraryPortWriter&) = delete;
  LibraryPortWriter& operator=(const LibraryPortWriter&) = delete;

  // Returns false when the library cannot be loaded, lacks its function, or
  // faults inside the call.
  bool write(std::uint16_t address, std::uint8_t byte) override;
  std::string name() const override { return library_; }

 protected:
  using Entry = void (*)();
  // Calls the library's function, cast to its own signature.
  using Caller = void (*)(Entry entry, std::uint16_t address, std::uint8_t byte);
  LibraryPortWriter(std::string library, std::string function, Caller caller);

 private:
  bool load();

  std::string library_;
  std::string function_;
  Caller caller_;
  void* module_ = nullptr;
  Entry entry_ = nullptr;
};

// dlportio.dll: DlPortWritePortUchar(USHORT port, UCHAR value), __stdcall.
class DlPortIoWriter : public LibraryPortWriter {
 public:
  DlPortIoWriter();
};

// inpout32.dll: Out32(short port, short value), __stdcall; in a 64-bit
// build inpoutx64.dll, the same function in the family's 64-bit library.
class InpOut32Writer : public LibraryPortWriter {
 public:
  InpOut32Writer();
};

}  // namespace fluvert
