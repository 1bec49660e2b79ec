#include "settings/outside_edit.h"

#include <string>

#include "settings/refused_file.h"
#include "settings/settings_io.h"
#include "settings/settings_lines.h"
#include "settings/text_encoding.h"
#include "settings/texts.h"

namespace fluvert {

void settings_reread(Core& c) {
  std::string bytes;
  if (read_whole_file(c.settings_path, bytes) != FileRead::Read) return;
  // Nearly every tick finds the flag at 0: the first line alone is looked at
  // before the file is decoded and split. A first line still without its
  // line end is not a line yet.
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string::npos) return;
  std::string first = bytes.substr(0, lf);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  double flag = 0;
  if (!read_outside_edit_flag(from_system_code_page(first), c.fmt, flag) || flag == 0) return;
  const std::vector<std::string> lines = split_settings_lines(from_system_code_page(bytes));
  namespace t = settings_texts;

  // A file with a line too many or too few has its values in the wrong
  // lines: nothing of it is taken, and it is kept aside before any apply
  // can overwrite it. The other program may also be writing it right now;
  // a later tick takes it once it is whole.
  if (lines.size() != static_cast<std::size_t>(kSettingsLineCount)) {
    c.s.News = t::kOutsideEdit;
    for (const std::string& why : refuse_settings_file(c, bytes, lines.size())) {
      c.s.News += kCrLf + why;
      c.held_news.push_back(why);
    }
    return;
  }

  // settings_loaded stays "1": a changed threshold or interval runs its
  // handler, whose apply finds the file open for reading and leaves it alone,
  // so the flag stays set and the next tick applies the file again.
  const std::vector<std::string> refused = put_settings_lines(c, lines);

  c.s.News = std::string(t::kOutsideEdit) + kCrLf + t::kOutsideEditHint;
  c.note("outside edit", c.s.News);
  for (const std::string& why : refused) {
    c.s.News += kCrLf + why;
    c.held_news.push_back(why);
  }
}

}  // namespace fluvert
