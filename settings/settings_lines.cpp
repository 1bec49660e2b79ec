#include "settings/settings_lines.h"

#include <cmath>
#include <string_view>

#include "settings/line_report.h"
#include "settings/parameters_panel.h"

namespace fluvert {

namespace {

template <int First, int Last, class T>
void add_group(std::vector<LineField>& table, Indexed<First, Last, T>& group) {
  for (auto& field : group) table.emplace_back(&field);
}

// Every value a field of the file can take fits far inside this; a number
// beyond it is refused before it is narrowed.
constexpr double kLargestLineNumber = 1e15;

bool whole_number(const std::string& line, const NumberFormat& fmt, long long& value) {
  double v = 0;
  if (!try_locale_number(line, fmt, v)) return false;
  v = round_half_even(v);
  if (std::fabs(v) > kLargestLineNumber) return false;
  value = static_cast<long long>(v);
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool truth(const std::string& line, const NumberFormat& fmt, bool& value) {
  const std::string_view word = trimmed(line);
  if (same_word(word, "True")) return value = true, true;
  if (same_word(word, "False")) return value = false, true;
  double v = 0;
  if (!try_locale_number(line, fmt, v)) return false;
  value = v != 0;
  return true;
}

// A text line holding a line break would shift every later line of the file.
std::string single_line(const std::string& text) {
  std::string out = text;
  for (char& ch : out)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return out;
}

}  // namespace

std::vector<LineField> settings_line_table(ControlState& s) {
  std::vector<LineField> t;
  t.reserve(kSettingsLineCount);
  t.emplace_back(OutsideEditFlag{});
  t.emplace_back(&s.LogPath(1));
  t.emplace_back(&s.Path);
  // 4..6: control target; 7..62: the seven pin roles, eight items each.
  add_group(t, s.opstop);
  for (auto* pins : {&s.ps, &s.pf, &s.ss, &s.lu, &s.ld, &s.zm, &s.puls}) add_group(t, *pins);
  // 63..74: thresholds in degrees and tenths, the tick period as text and bar.
  for (auto& label : s.T2) t.emplace_back(&label.text);
  add_group(t, s.V);
  t.emplace_back(&s.Inter);
  t.emplace_back(&s.Interval);
  // 75..94: sensor roles.
  for (auto* sensors : {&s.da, &s.na, &s.kub, &s.kul}) add_group(t, *sensors);
  // 95..110: the parameters panel.
  for (auto* text : {&s.time3_def, &s.peregrev_def, &s.voda_vkl_def, &s.step_up, &s.step_d})
    t.emplace_back(text);
  t.emplace_back(&s.hot);
  t.emplace_back(&s.Ch_log);
  for (auto* text : {&s.lift_up_def, &s.lift_down_def, &s.lift_speed, &s.net_vodi_def, &s.wait_def})
    t.emplace_back(text);
  t.emplace_back(&s.wait_ch);
  t.emplace_back(&s.Ch_pulse);
  t.emplace_back(&s.dopusk);
  t.emplace_back(&s.time_error_def);
  return t;
}

std::string number_line(long long value) {
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  return (value < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
}

std::string line_text(const LineField& field) {
  struct Writer {
    std::string operator()(OutsideEditFlag) const { return number_line(0); }
    std::string operator()(const std::string* text) const { return single_line(*text); }
    std::string operator()(const bool* mark) const { return *mark ? "True" : "False"; }
    std::string operator()(const Bar* bar) const { return number_line(bar->value()); }
    std::string operator()(const CheckBox* box) const { return number_line(box->value()); }
  };
  return std::visit(Writer{}, field);
}

std::string settings_file_text(ControlState& s) {
  std::string out;
  for (const LineField& field : settings_line_table(s)) {
    out += line_text(field);
    out += kCrLf;
  }
  return out;
}

bool read_line_into(const LineField& field, const std::string& line, const NumberFormat& fmt) {
  struct Reader {
    const std::string& line;
    const NumberFormat& fmt;
    bool operator()(OutsideEditFlag) const { return false; }
    bool operator()(std::string* text) const {
      *text = line;
      return true;
    }
    bool operator()(bool* mark) const { return truth(line, fmt, *mark); }
    bool operator()(Bar* bar) const {
      long long v = 0;
      return whole_number(line, fmt, v) && bar->set(v);
    }
    bool operator()(CheckBox* box) const {
      long long v = 0;
      return whole_number(line, fmt, v) && box->set(v);
    }
  };
  return std::visit(Reader{line, fmt}, field);
}

bool read_outside_edit_flag(const std::string& line, const NumberFormat& fmt, double& flag) {
  return try_locale_number(line, fmt, flag);
}

std::vector<std::string> split_settings_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      if (lines.size() + 1 >= static_cast<std::size_t>(kSettingsLineCount))
        lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::vector<std::string> put_settings_lines(Core& c, const std::vector<std::string>& lines) {
  struct ReadingGuard {
    Core& c;
    bool was;
    explicit ReadingGuard(Core& core) : c(core), was(core.settings_file_reading) {
      c.settings_file_reading = true;
    }
    ~ReadingGuard() { c.settings_file_reading = was; }
  } guard(c);

  const std::string pulse_before = c.s.voda_vkl_def;
  const std::vector<LineField> table = settings_line_table(c.s);
  std::vector<std::string> report;
  for (int k = 1; k <= kSettingsLineCount; ++k) {
    const auto index = static_cast<std::size_t>(k - 1);
    if (index < lines.size()) {
      const std::string& text = lines[index];
      // A number of the panel that is no number at all is not taken: a count
      // would restart from it, a step would be 0.
      const bool refused = panel_number_refused(k, text, c.fmt);
      const bool taken = k > 1 && !refused && read_line_into(table[index], text, c.fmt);
      if (!line_is_sound(k, table[index], text, c.fmt))
        report.push_back(line_report(k, text, taken, taken_value(table[index])));
    }
    if (k == kIntervalLine) set_tick_interval(c);
  }
  if (std::string why = keep_cooling_pulse(c, pulse_before); !why.empty())
    report.push_back(std::move(why));
  note_panel_numbers_in_force(c);
  return report;
}

void note_panel_numbers_in_force(Core& c) {
  const std::vector<LineField> table = settings_line_table(c.s);
  for (int k = 1; k <= kSettingsLineCount; ++k) {
    if (!panel_number_default(k)) continue;
    const std::string& text = *std::get<std::string*>(table[static_cast<std::size_t>(k - 1)]);
    if (!panel_number_refused(k, text, c.fmt)) c.panel_numbers_in_force[k] = text;
  }
}

}  // namespace fluvert
