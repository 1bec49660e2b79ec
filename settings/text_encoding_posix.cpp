// On Linux the system's code page is UTF-8; files made on Windows come in
// Windows-1251.
#include "settings/text_encoding.h"

namespace fluvert {

std::string from_system_code_page(const std::string& bytes) {
  return is_valid_utf8(bytes) ? bytes : windows1251_to_utf8(bytes);
}

std::string to_system_code_page(const std::string& utf8) { return utf8; }

}  // namespace fluvert
