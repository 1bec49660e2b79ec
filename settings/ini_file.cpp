#include "settings/ini_file.h"

#include <fstream>
#include <sstream>

#include "settings/settings_io.h"
#include "state/errors.h"

namespace fluvert {

namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A configuration larger than this is no hand-written file.
constexpr std::streamoff kMaxIniBytes = 1 << 20;

}  // namespace

IniFile IniFile::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  if (in.tellg() > kMaxIniBytes) throw ControlError(path + ": файл конфигурации больше 1 МБ");
  in.seekg(0);
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), path);
}

IniFile IniFile::parse(const std::string& text, const std::string& name) {
  IniFile ini;
  std::istringstream lines(text);
  std::string raw, section;
  int number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      ini.sections_[section];
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos || trimmed(line.substr(0, eq)).empty())
      throw ControlError(name + ":" + std::to_string(number) +
                         ": строка не вида ключ = значение: " + line);
    ini.sections_[section].emplace_back(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
  }
  return ini;
}

bool IniFile::has_section(const std::string& section) const {
  return sections_.count(section) != 0;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
  std::optional<std::string> value;
  for (const auto& [k, v] : entries(section))
    if (k == key) value = v;
  return value;
}

std::vector<std::string> IniFile::all(const std::string& section, const std::string& key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : entries(section))
    if (k == key) values.push_back(v);
  return values;
}

const std::vector<std::pair<std::string, std::string>>& IniFile::entries(
    const std::string& section) const {
  static const std::vector<std::pair<std::string, std::string>> none;
  const auto it = sections_.find(section);
  return it == sections_.end() ? none : it->second;
}

std::string with_ini_value(const std::string& text, const std::string& section,
                           const std::string& key, const std::string& value) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);) lines.push_back(raw);
  const std::string entry = key + " = " + value;
  // The key's last line in the section, and the section's last line that is
  // neither blank nor a comment (its header when it has none); keys before
  // any header belong to the section "".
  std::string current;
  int key_line = -1, section_last = section.empty() ? -1 : -2;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string line = trimmed(lines[i]);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = trimmed(line.substr(1, line.size() - 2));
      if (current == section) section_last = i;
      continue;
    }
    if (current != section) continue;
    section_last = i;
    const auto eq = line.find('=');
    if (eq != std::string::npos && trimmed(line.substr(0, eq)) == key) key_line = i;
  }
  if (key_line >= 0) {
    lines[key_line] = entry;
  } else if (section_last >= -1) {
    lines.insert(lines.begin() + section_last + 1, entry);
  } else {
    if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

void set_ini_value(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
  std::string text;
  const FileRead read = read_whole_file(path, text, static_cast<std::size_t>(kMaxIniBytes));
  if (read == FileRead::Unreadable || read == FileRead::TooLarge)
    throw ControlError(path + ": файл конфигурации не читается");
  if (read == FileRead::Missing) text.clear();
  if (!replace_file(path, with_ini_value(text, section, key, value)))
    throw ControlError(path + ": файл конфигурации не записывается");
}

}  // namespace fluvert
