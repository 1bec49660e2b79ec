#include "port/port_windows.h"

#include <windows.h>

#include <utility>

namespace fluvert {

namespace {

using DlPortWritePortUcharFn = VOID(__stdcall*)(USHORT port, UCHAR value);
using Out32Fn = void(__stdcall*)(short port, short value);

// void (*)() is the one function pointer type that converts to every other
// without a cast-function-type warning.
template <typename Fn, typename From>
Fn function_cast(From f) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(f));
}

void call_dlportio(void (*entry)(), std::uint16_t address, std::uint8_t byte) {
  function_cast<DlPortWritePortUcharFn>(entry)(static_cast<USHORT>(address),
                                               static_cast<UCHAR>(byte));
}

void call_out32(void (*entry)(), std::uint16_t address, std::uint8_t byte) {
  function_cast<Out32Fn>(entry)(static_cast<short>(address), static_cast<short>(byte));
}

#if defined(_MSC_VER)
// A library without its kernel driver executes OUT itself and faults with a
// privileged instruction; a broken one may fault otherwise. Either is a write
// it could not carry, not the end of the program.
int library_fault(DWORD code) {
  switch (code) {
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_ACCESS_VIOLATION:
      return EXCEPTION_EXECUTE_HANDLER;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}
#endif

// Kept free of objects with destructors, as structured exception handling asks.
template <typename Caller>
bool guarded_call(Caller caller, void (*entry)(), std::uint16_t address, std::uint8_t byte) {
#if defined(_MSC_VER)
  __try {
    caller(entry, address, byte);
  } __except (library_fault(GetExceptionCode())) {
    return false;
  }
#else
  caller(entry, address, byte);
#endif
  return true;
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

LibraryPortWriter::LibraryPortWriter(std::string library, std::string function, Caller caller)
    : library_(std::move(library)), function_(std::move(function)), caller_(caller) {}

LibraryPortWriter::~LibraryPortWriter() {
  if (module_) ::FreeLibrary(static_cast<HMODULE>(module_));
}

bool LibraryPortWriter::load() {
  if (entry_) return true;
  // The default directories are the program's folder, System32 and folders
  // added for the process; the working directory is left out so that a file
  // dropped there cannot stand in for the port library.
  HMODULE module =
      ::LoadLibraryExW(wide(library_).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module) return false;
  FARPROC entry = ::GetProcAddress(module, function_.c_str());
  if (!entry) {
    ::FreeLibrary(module);
    return false;
  }
  module_ = module;
  entry_ = function_cast<Entry>(entry);
  return true;
}

bool LibraryPortWriter::write(std::uint16_t address, std::uint8_t byte) {
  if (!load()) return false;
  return guarded_call(caller_, entry_, address, byte);
}

DlPortIoWriter::DlPortIoWriter()
    : LibraryPortWriter("dlportio.dll", "DlPortWritePortUchar", call_dlportio) {}

InpOut32Writer::InpOut32Writer() : LibraryPortWriter("inpout32.dll", "Out32", call_out32) {}

}  // namespace fluvert
