// The web page's token: 128 random bits as 32 hexadecimal digits, made the
// first time the page is served on an address other than loopback and kept
// in "web.token" beside mytunes.log, readable and writable by its owner only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace fluvert::web {

inline constexpr const char* kTokenFileName = "web.token";
inline constexpr std::size_t kTokenBytes = 16;
using TokenBytes = std::array<std::uint8_t, kTokenBytes>;

// The token file beside the settings file.
std::filesystem::path token_file_beside(const std::string& settings_path);

// The token kept in file, or a new one made from random() and written there
// when the file is missing or holds no token. A file that others may read is
// closed to them first. Throws std::runtime_error when the file cannot be
// read, written or closed to others.
std::string load_or_make_token(const std::filesystem::path& file,
                               const std::function<TokenBytes()>& random);

}  // namespace fluvert::web
