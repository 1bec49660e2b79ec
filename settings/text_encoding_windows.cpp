// On Windows the settings file is in the ANSI code page of the system.
#include <windows.h>

#include "settings/text_encoding.h"

namespace fluvert {

namespace {

std::wstring to_wide(const std::string& bytes, UINT code_page) {
  if (bytes.empty()) return {};
  const int n =
      MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

// Returns false when some character has no form in the code page.
bool from_wide(const std::wstring& wide, UINT code_page, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  BOOL used_default = FALSE;
  BOOL* used = code_page == CP_UTF8 ? nullptr : &used_default;
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, used);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, used);
  return !used_default;
}

}  // namespace

std::string from_system_code_page(const std::string& bytes) {
  // A file written in UTF-8 (see below) or plain ASCII reads as it stands.
  if (is_valid_utf8(bytes)) return bytes;
  std::string utf8;
  from_wide(to_wide(bytes, CP_ACP), CP_UTF8, utf8);
  return utf8;
}

std::string to_system_code_page(const std::string& utf8) {
  if (GetACP() == CP_UTF8) return utf8;
  std::string ansi;
  // A path with letters the code page cannot hold would come back as
  // question marks; such a file is written in UTF-8 instead, which the
  // reader above recognises.
  if (!from_wide(to_wide(utf8, CP_UTF8), CP_ACP, ansi)) return utf8;
  return ansi;
}

}  // namespace fluvert
