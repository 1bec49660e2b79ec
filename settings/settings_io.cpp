#include "settings/settings_io.h"

#include <filesystem>
#include <fstream>
#include <utility>

namespace fluvert {

namespace {

std::filesystem::path utf8_path(const std::string& path) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

SettingsWriter& current_writer() {
  static SettingsWriter writer = [](const std::string& path, const std::string& bytes) {
    return replace_file(path, bytes);
  };
  return writer;
}

}  // namespace

FileRead read_whole_file(const std::string& path, std::string& bytes, std::size_t max_bytes) {
  namespace fs = std::filesystem;
  const fs::path p = utf8_path(path);
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  if (st.type() == fs::file_type::not_found) return FileRead::Missing;
  if (ec || st.type() != fs::file_type::regular) return FileRead::Unreadable;
  bytes.clear();
  // The size is looked at before anything is read; the read stops at the
  // limit as well, for a file that grows meanwhile.
  const std::uintmax_t size = fs::file_size(p, ec);
  if (!ec && size > max_bytes) return FileRead::TooLarge;
  std::ifstream in(p, std::ios::binary);
  if (!in.is_open()) return FileRead::Unreadable;
  // Read in blocks: the file is read on every tick.
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_bytes) {
      bytes.clear();
      return FileRead::TooLarge;
    }
  }
  if (in.bad()) return FileRead::Unreadable;
  return FileRead::Read;
}

const SettingsWriter& settings_writer() { return current_writer(); }

ScopedSettingsWriter::ScopedSettingsWriter(SettingsWriter writer)
    : previous_(std::exchange(current_writer(), std::move(writer))) {}

ScopedSettingsWriter::~ScopedSettingsWriter() { current_writer() = std::move(previous_); }

}  // namespace fluvert
