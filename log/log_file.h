// Read-only access to TempKeeper's log while TempKeeper keeps appending to it:
// the file is shared for reading, writing and deleting, read at given
// offsets and closed when the object goes.
#pragma once

#include <cstddef>
#include <string>

namespace fluvert {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // False when the file does not exist, cannot be opened for reading or is no
  // plain file (a pipe or a device would stall the tick).
  bool open(const std::string& path);
  // The file's length as it stood when it was opened.
  bool size(long long& bytes) const;
  // Reads exactly n bytes from the offset on; false on an error or a short read.
  bool read_at(long long offset, char* buffer, std::size_t n) const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  long long size_ = 0;
#endif
};

}  // namespace fluvert
