#include <windows.h>

#include <filesystem>
#include <string>

#include "state/errors.h"
#include "supervision/command_split.h"
#include "supervision/process_start.h"

namespace fluvert {

namespace {

// The core's texts are UTF-8; the system's wide calls take UTF-16.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  return utf8;
}

// The system's own description of an error, in the operator's language.
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "ошибка " + std::to_string(code);
  return narrow(text);
}

std::wstring full_path(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return full;
}

}  // namespace

void SystemProcessStarter::start(const std::string& program_path) {
  if (program_path.empty()) throw ControlError(start_failure(program_path, "путь не задан"));

  ProgramCommand command;
  std::string why;
  const auto is_file = [](const std::string& p) {
    const DWORD attrs = GetFileAttributesW(widen(p).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
  };
  if (!program_command(program_path, true, is_file, command, why))
    throw ControlError(start_failure(program_path, why));

  // The program is named by its own path; the command line repeats it,
  // quoted, as the program's first argument, followed by the arguments as
  // Path writes them, which the program splits itself. No shell and no
  // search of PATH are involved, so nothing in Path is read as a command.
  const std::wstring application = full_path(widen(command.program));
  std::wstring command_line = L"\"" + application + L"\"";
  if (!command.argument_text.empty()) command_line += L" " + widen(command.argument_text);
  const std::wstring folder = std::filesystem::path(application).parent_path().wstring();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINIMIZED;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    throw ControlError(start_failure(program_path, error_text(GetLastError())));
  // The controller neither waits for TempKeeper nor keeps its process.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace fluvert
