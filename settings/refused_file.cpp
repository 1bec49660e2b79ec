#include "settings/refused_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "settings/journal.h"
#include "settings/settings_io.h"
#include "settings/settings_lines.h"
#include "settings/texts.h"

namespace fluvert {

namespace {

namespace fs = std::filesystem;

fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string stamp(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// A copy made before of the same bytes, or an empty path.
fs::path earlier_copy(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  const std::string prefix = path_text(file.filename()) + ".refused-";
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    if (!name.starts_with(prefix) || it->file_size(ec) != bytes.size() || ec) continue;
    std::string held;
    if (read_whole_file(path_text(it->path()), held) == FileRead::Read && held == bytes)
      return it->path();
  }
  return {};
}

// A name not in use yet: a second refused version within the same second
// gets "-2" and so on, so that no copy overwrites another.
fs::path new_copy_name(const fs::path& file) {
  const std::string base = path_text(file) + ".refused-" + stamp(system_local_time());
  std::error_code ec;
  fs::path name = utf8_path(base);
  for (int n = 2; fs::exists(name, ec) && n < 1000; ++n)
    name = utf8_path(base + "-" + std::to_string(n));
  return name;
}

}  // namespace

std::string line_count_text(std::size_t n) {
  const std::size_t last = n % 10, last_two = n % 100;
  const char* word = last_two >= 11 && last_two <= 14 ? "строк"
                     : last == 1                      ? "строка"
                     : last >= 2 && last <= 4         ? "строки"
                                                      : "строк";
  return std::to_string(n) + " " + word;
}

std::vector<std::string> refuse_settings_file(Core& c, const std::string& bytes,
                                              std::size_t line_count) {
  namespace t = settings_texts;
  std::vector<std::string> report = {std::string(t::kRefusedLines) + line_count_text(line_count) +
                                         ", а должно быть " + std::to_string(kSettingsLineCount) +
                                         ".",
                                     t::kUnchanged};
  const fs::path file = utf8_path(c.settings_path);
  fs::path copy = earlier_copy(file, bytes);
  if (copy.empty()) {
    copy = new_copy_name(file);
    if (!replace_file(path_text(copy), bytes)) {
      report.push_back(t::kRefusedNotCopied);
      c.note("settings refused", report.front());
      return report;
    }
  }
  report.push_back(t::kRefusedCopy + path_text(copy.filename()));
  c.note("settings refused", report.front());
  return report;
}

}  // namespace fluvert
