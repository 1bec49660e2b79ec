// fluvert.ini: the configuration of the front ends and further outputs, kept
// apart from mytunes.log (whose 110 lines stay as they are). Plain INI:
// "[section]" lines, "key = value" lines, "#" or ";" comment lines; keys and
// section names are case-sensitive; a key given twice keeps its last value,
// except where a reader asks for every value (outputs may be repeated).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fluvert {

class IniFile {
 public:
  // Reads the file; a file that does not exist gives an empty configuration.
  // Throws a ControlError naming the file and line of a line that is neither
  // a section, a key with "=", a comment nor blank.
  static IniFile read(const std::string& path);
  static IniFile parse(const std::string& text, const std::string& name);

  bool has_section(const std::string& section) const;
  // The last value of key in section, if given.
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  // Every value of key in section, in file order.
  std::vector<std::string> all(const std::string& section, const std::string& key) const;
  // The keys of a section with their values, in file order.
  const std::vector<std::pair<std::string, std::string>>& entries(const std::string& section) const;

 private:
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections_;
};

// The text with key = value in section: the key's last line there is
// rewritten, or a line is added at the end of the section, or the section at
// the end of the text. Every other line, comments too, stays as it was.
std::string with_ini_value(const std::string& text, const std::string& section,
                           const std::string& key, const std::string& value);
// The same on the file, replaced whole (a crash leaves the old or the new
// file). A file that does not exist is made. Throws a ControlError naming the
// file when it cannot be read or written.
void set_ini_value(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace fluvert
