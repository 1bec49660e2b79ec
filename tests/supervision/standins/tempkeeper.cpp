// Stands in for TempKeeper when the starter is tested. It writes how it was
// started into started.txt in its working folder (the folder, the window's
// show state, its command line, in UTF-8), then stays until release.txt
// appears there, ten seconds at most, and leaves done.txt behind.
#include <windows.h>

#include <string>

namespace {

void write_utf8(const wchar_t* name, const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
  // Written aside and renamed, so that the test never reads half of it.
  const std::wstring part = std::wstring(name) + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(part.c_str(), name, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  wchar_t folder[MAX_PATH * 2] = {};
  GetCurrentDirectoryW(MAX_PATH * 2, folder);
  const std::wstring show = (startup.dwFlags & STARTF_USESHOWWINDOW)
                                ? std::to_wstring(startup.wShowWindow)
                                : std::wstring(L"default");
  write_utf8(L"started.txt", std::wstring(L"folder ") + folder + L"\nshow " + show + L"\ncommand " +
                                 GetCommandLineW() + L"\n");
  for (int i = 0; i < 1000 && GetFileAttributesW(L"release.txt") == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(10);
  write_utf8(L"done.txt", L"done\n");
  return 0;
}
