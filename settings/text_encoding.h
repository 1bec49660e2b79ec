// The settings file is kept in the system's code page; the fields hold UTF-8.
// These conversions sit between the two.
#pragma once

#include <string>
#include <string_view>

namespace fluvert {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Windows-1251 bytes as UTF-8: the code page of the Windows systems the
// controller came from, so their files load with Cyrillic paths intact.
std::string windows1251_to_utf8(std::string_view bytes);

// The bytes of a settings file as the fields hold them. Text that is valid
// UTF-8 is taken as it stands (plain ASCII is the same in every code page);
// anything else is a file of the single-byte code page and is converted.
std::string from_system_code_page(const std::string& bytes);

// Field text (UTF-8) as the bytes the settings file stores.
std::string to_system_code_page(const std::string& utf8);

}  // namespace fluvert
