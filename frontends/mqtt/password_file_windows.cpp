#include <windows.h>

#include <string>

#include "frontends/mqtt/config.h"
#include "frontends/mqtt/texts.h"
#include "state/errors.h"

namespace fluvert::mqtt {

namespace {

// A password is a line, not a file of its own.
constexpr DWORD kMaxPasswordBytes = 4096;

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

// Windows has no group and others bits: who may read the file is the
// folder's access list, and the user's data folder is the user's alone.
// The file is checked as opened: a disk file, not a folder or a device.
std::string read_password_file(const std::string& path) {
  Handle f{CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE || GetFileType(f.h) != FILE_TYPE_DISK)
    throw ControlError(kNoPasswordFile + path);
  std::string text(kMaxPasswordBytes, '\0');
  DWORD got = 0;
  while (got < kMaxPasswordBytes) {
    DWORD n = 0;
    if (!ReadFile(f.h, text.data() + got, kMaxPasswordBytes - got, &n, nullptr))
      throw ControlError(kNoPasswordFile + path);
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace fluvert::mqtt
