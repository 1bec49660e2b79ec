// A stand-in for a port-access library, made from its calling convention
// alone: it records every call in calls.txt beside itself, one line
// "<function> <port> <value>", and touches no port. Built in several kinds:
//   STANDIN_DLPORTIO   exports DlPortWritePortUchar (unsigned short, unsigned char)
//   STANDIN_OUT32      exports Out32 (short, short)
//   STANDIN_READ_ONLY  exports only DlPortReadPortUchar, not the write
//   STANDIN_FAULT=1    executes OUT, as a library without its driver does
//   STANDIN_FAULT=2    writes through a null pointer
#include <windows.h>

#include <cstdio>
#include <cwchar>

#ifndef STANDIN_FAULT
#define STANDIN_FAULT 0
#endif

namespace {

void record(const char* function, int port, int value) {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&record), &self);
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  wchar_t* slash = std::wcsrchr(path, L'\\');
  if (!slash || slash + 10 > path + MAX_PATH) return;
  std::wcscpy(slash + 1, L"calls.txt");
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%s %d %d\n", function, port, value);
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

[[maybe_unused]] void write_port(const char* function, int port, int value) {
  record(function, port, value);
#if STANDIN_FAULT == 1
  const unsigned short address = static_cast<unsigned short>(port);
  const unsigned char byte = static_cast<unsigned char>(value);
  __asm__ __volatile__("outb %0, %1" : : "a"(byte), "d"(address));
#elif STANDIN_FAULT == 2
  volatile unsigned char* volatile nowhere = nullptr;
  *nowhere = static_cast<unsigned char>(value);
#endif
}

}  // namespace

extern "C" {

#if defined(STANDIN_DLPORTIO)
__declspec(dllexport) void __stdcall DlPortWritePortUchar(unsigned short port,
                                                          unsigned char value) {
  write_port("DlPortWritePortUchar", port, value);
}
#endif

#if defined(STANDIN_OUT32)
__declspec(dllexport) void __stdcall Out32(short port, short value) {
  write_port("Out32", port, value);
}
#endif

#if defined(STANDIN_READ_ONLY)
__declspec(dllexport) unsigned char __stdcall DlPortReadPortUchar(unsigned short port) {
  record("DlPortReadPortUchar", port, 0);
  return 0;
}
#endif

}  // extern "C"
