#include "settings/settings_io.h"

#include <algorithm>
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

#ifdef _WIN32
// On POSIX the platform file reads it with the system's own calls.
FileRead read_whole_file(const std::string& path, std::string& bytes, std::size_t max_bytes) {
  namespace fs = std::filesystem;
  const fs::path p = utf8_path(path);
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  if (st.type() == fs::file_type::not_found) return FileRead::Missing;
  if (ec || st.type() != fs::file_type::regular) return FileRead::Unreadable;
  bytes.clear();
  std::ifstream in(p, std::ios::binary);
  if (!in.is_open()) return FileRead::Unreadable;
  // Read in blocks: the file is read on every tick. The read stops one byte
  // past the limit, so a file of any size costs no more than that.
  char block[4096];
  const auto next = [&] { return std::min(sizeof block, max_bytes + 1 - bytes.size()); };
  while (in.read(block, static_cast<std::streamsize>(next())) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_bytes) {
      bytes.clear();
      return FileRead::TooLarge;
    }
  }
  if (in.bad()) return FileRead::Unreadable;
  return FileRead::Read;
}
#endif

std::vector<std::string> remove_stale_temporaries(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> removed;
  const fs::path file = utf8_path(replaced_file(path));
  const std::u8string prefix = file.filename().u8string() + u8".";
  const std::u8string suffix = u8".tmp";
  std::error_code ec;
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    const std::u8string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 18 || !std::all_of(digits.begin(), digits.end(),
                                           [](char8_t ch) { return ch >= u8'0' && ch <= u8'9'; }))
      continue;
    const long long pid = std::stoll(std::string(digits.begin(), digits.end()));
    // This program has written nothing yet: a temporary with its id is an
    // earlier run's whose id the system has given out again.
    if (pid != own_process_id() && process_running(pid)) continue;
    std::error_code rm;
    if (!it->is_regular_file(rm) || !fs::remove(it->path(), rm)) continue;
    const std::u8string text = it->path().u8string();
    removed.emplace_back(text.begin(), text.end());
  }
  return removed;
}

const SettingsWriter& settings_writer() { return current_writer(); }

ScopedSettingsWriter::ScopedSettingsWriter(SettingsWriter writer)
    : previous_(std::exchange(current_writer(), std::move(writer))) {}

ScopedSettingsWriter::~ScopedSettingsWriter() { current_writer() = std::move(previous_); }

}  // namespace fluvert
