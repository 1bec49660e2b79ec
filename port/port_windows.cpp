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

// A library without its kernel driver executes OUT itself and faults with a
// privileged instruction; a broken one may fault otherwise. Either is a write
// it could not carry, not the end of the program.
bool library_fault(DWORD code) {
  switch (code) {
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_ACCESS_VIOLATION:
      return true;
    default:
      return false;
  }
}

#if defined(_MSC_VER)
// Kept free of objects with destructors, as structured exception handling asks.
template <typename Caller>
bool guarded_call(Caller caller, void (*entry)(), std::uint16_t address, std::uint8_t byte) {
  __try {
    caller(entry, address, byte);
  } __except (library_fault(GetExceptionCode()) ? EXCEPTION_EXECUTE_HANDLER
                                                : EXCEPTION_CONTINUE_SEARCH) {
    return false;
  }
  return true;
}
#else
// GCC has no __try. A vectored handler sees the fault first: when it comes
// from inside a library call on this thread, the thread goes on, on the
// faulting stack, in resume_after_fault, which jumps back to where the call
// began, and the call reports failure. The library's own frames are
// abandoned; it holds no lock of ours. __builtin_setjmp tells the compiler
// that the point returns twice, so nothing it keeps in registers is lost.
thread_local void* t_call_start[5];
thread_local bool t_in_call = false;

[[noreturn]] __attribute__((noinline)) void resume_after_fault() {
  __builtin_longjmp(t_call_start, 1);
}

LONG CALLBACK on_library_fault(EXCEPTION_POINTERS* fault) {
  // Every exception of the process passes here, C++ throws too: the code is
  // looked at before the thread's state.
  if (!library_fault(fault->ExceptionRecord->ExceptionCode) || !t_in_call)
    return EXCEPTION_CONTINUE_SEARCH;
  t_in_call = false;
  CONTEXT* at = fault->ContextRecord;
  // The stack as a call would leave it: aligned, a return address' room.
#if defined(_WIN64)
  at->Rsp = (at->Rsp & ~DWORD64{15}) - 8;
  at->Rip = reinterpret_cast<DWORD64>(&resume_after_fault);
#else
  at->Esp = (at->Esp & ~DWORD{15}) - 4;
  at->Eip = reinterpret_cast<DWORD>(&resume_after_fault);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

template <typename Caller>
__attribute__((noinline)) bool guarded_call(Caller caller, void (*entry)(), std::uint16_t address,
                                            std::uint8_t byte) {
  static const PVOID handler = AddVectoredExceptionHandler(1, on_library_fault);
  if (handler && __builtin_setjmp(t_call_start) != 0) return false;
  t_in_call = handler != nullptr;
  caller(entry, address, byte);
  t_in_call = false;
  return true;
}
#endif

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

// A 64-bit process cannot load the 32-bit inpout32.dll; the family's 64-bit
// library has its own name and the same Out32.
#if defined(_WIN64)
InpOut32Writer::InpOut32Writer() : LibraryPortWriter("inpoutx64.dll", "Out32", call_out32) {}
#else
InpOut32Writer::InpOut32Writer() : LibraryPortWriter("inpout32.dll", "Out32", call_out32) {}
#endif

}  // namespace fluvert
