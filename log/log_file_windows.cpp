#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "log/log_file.h"

namespace fluvert {

namespace {

// Paths are held as UTF-8; the wide API takes any name the file system allows.
bool to_wide(const std::string& utf8, std::wstring& wide) {
  if (utf8.empty()) return false;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.assign(static_cast<std::size_t>(n), L'\0');
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                             static_cast<int>(utf8.size()), wide.data(), n) == n;
}

}  // namespace

LogFile::~LogFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool LogFile::open(const std::string& path) {
  std::wstring wide;
  if (!to_wide(path, wide)) return false;
  // TempKeeper holds the log open for writing and may rotate or delete it;
  // every kind of sharing is granted so that neither side is refused.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return false;
  }
  handle_ = h;
  return true;
}

bool LogFile::size(long long& bytes) const {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &s)) return false;
  bytes = s.QuadPart;
  return true;
}

bool LogFile::read_at(long long offset, char* buffer, std::size_t n) const {
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFLL);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer, chunk, &got, &at) || got == 0) return false;
    buffer += got;
    offset += got;
    n -= got;
  }
  return true;
}

}  // namespace fluvert
