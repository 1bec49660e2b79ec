#include "settings/line_report.h"

#include <cmath>
#include <string_view>

#include "state/countdowns.h"

namespace fluvert {

namespace {

// The eight pin-role groups of lines 7..62, eight lines each.
const char* const kPinRoles[] = {"ps", "pf", "ss", "lu", "ld", "zm", "puls"};
const char* const kPinWords[] = {"пин открытия клапана отбора",
                                 "пин закрытия клапана отбора",
                                 "пин стопа системы",
                                 "пин лифта вверх",
                                 "пин лифта вниз",
                                 "пин охлаждения змеевика",
                                 "пин сигнала работы"};
// The sensor roles of lines 75..94, five lines each.
const char* const kSensorRoles[] = {"da", "na", "kub", "kul"};
const char* const kSensorWords[] = {"датчик в дефлегматоре", "датчик в насадке", "датчик в баке",
                                    "датчик на выходе холодильника"};
const char* const kTargetWords[] = {"управление по дефлегматору", "управление по насадке",
                                    "управление по двум одновременно"};
const char* const kThresholdWords[] = {
    "порог дефлегматора", "порог насадки", "температура отключения по баку",
    "температура отключения по змеевику", "температура открытия охлаждения змеевика"};

struct PanelNumber {
  int line;
  const char* field;
  const char* label;
  const char* design;
  // Read where it is used in the operator's number format (a count, the
  // lift); otherwise its leading number is what is used ("250 мс" is 250).
  bool locale = true;
};
const PanelNumber kPanelNumbers[] = {
    {95, "time3_def", "Время стартовой задержки охлаждения в паровом отборе, млс", "2000"},
    {96, "peregrev_def",
     "Колличество циклов ожидания отключения при перегреве дефлегматора или насадки", "60"},
    {97, "voda_vkl_def", "Длина импульса охлаждения, млс", "1000", false},
    {98, "step_up", "шаг времени на увеличение, млс или 0,001%", "1000", false},
    {99, "step_d", "Шаг времени на уменьшение, млс или 0,001%", "4000", false},
    {102, "lift_up_def", "Движение лифта вверх, см", "4"},
    {103, "lift_down_def", "Движение лифта вниз, см", "1"},
    {104, "lift_speed", "Время для похода лифтом 1 см, млс", "1000"},
    {105, "net_vodi_def",
     "Колличество циклов ожидания отключения при перегреве холодильника (отключили воду)", "60"},
    {106, "wait_def", "К-во циклов перед движ. лифта / изменением ШИМ", "10"},
    {110, "time_error_def",
     "Количество циклов чтения лога темп-кипера с одинаковым временем, допустимое", "5", false},
};

const PanelNumber* panel_number(int line) {
  for (const PanelNumber& p : kPanelNumbers)
    if (p.line == line) return &p;
  return nullptr;
}

std::string item(const char* group, int i) {
  return std::string(group) + "(" + std::to_string(i) + ")";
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

bool whole(const std::string& text, const NumberFormat& fmt, double& value) {
  return try_locale_number(text, fmt, value) && std::floor(value) == value;
}

}  // namespace

std::string line_meaning(int line) {
  if (line == 1) return "признак внешней правки";
  if (line == 2) return "LogPath(1), путь к логу ТемпКипера";
  if (line == 3) return "Path, путь к программе ТемпКипер";
  if (line >= 4 && line <= 6) return item("opstop", line - 3) + ", " + kTargetWords[line - 4];
  if (line >= 7 && line <= 62) {
    const int group = (line - 7) / 8, i = (line - 7) % 8 + 1;
    return item(kPinRoles[group], i) + ", " + kPinWords[group] + " " + std::to_string(i + 1);
  }
  if (line >= 63 && line <= 67) return item("T2", line - 62) + ", порог в градусах";
  if (line >= 68 && line <= 72) return item("V", line - 67) + ", " + kThresholdWords[line - 68];
  if (line == 73) return "Inter, периодичность (надпись)";
  if (line == 74) return "Interval, периодичность, с";
  if (line >= 75 && line <= 94) {
    const int group = (line - 75) / 5, i = (line - 75) % 5 + 1;
    return item(kSensorRoles[group], i) + ", " + kSensorWords[group] + ": датчик " +
           std::to_string(i);
  }
  if (line == 100) return "hot, температура аварийного отключения";
  if (line == 101) return "Ch_log, рестарт ТемпКипера при сбое";
  if (line == 107) return "wait_ch, ожидание перед движением лифта";
  if (line == 108) return "Ch_pulse, пульсирующий сигнал работы";
  if (line == 109) return "dopusk, допуск температуры";
  if (const PanelNumber* p = panel_number(line)) return std::string(p->field) + ", " + p->label;
  return "строка " + std::to_string(line);
}

const char* panel_number_default(int line) {
  const PanelNumber* p = panel_number(line);
  return p ? p->design : nullptr;
}

const char* panel_number_label(int line) {
  const PanelNumber* p = panel_number(line);
  return p ? p->label : "";
}

bool is_number_text(const std::string& text, const NumberFormat& fmt) {
  double value = 0;
  return try_locale_number(text, fmt, value);
}

bool panel_number_refused(int line, const std::string& text, const NumberFormat& fmt) {
  const PanelNumber* p = panel_number(line);
  if (!p) return false;
  return p->locale ? !is_number_text(text, fmt) : !starts_with_number(text);
}

bool line_is_sound(int line, const LineField& field, const std::string& text,
                   const NumberFormat& fmt) {
  double value = 0;
  struct Check {
    int line;
    const std::string& text;
    const NumberFormat& fmt;
    double& value;
    bool operator()(OutsideEditFlag) const { return whole(text, fmt, value); }
    bool operator()(const std::string*) const {
      return !panel_number(line) || is_number_text(text, fmt);
    }
    bool operator()(const bool*) const {
      const std::string_view word = trimmed(text);
      return same_word(word, "True") || same_word(word, "False");
    }
    bool operator()(const Bar* bar) const {
      return whole(text, fmt, value) && value >= bar->min() && value <= bar->max();
    }
    bool operator()(const CheckBox*) const {
      return whole(text, fmt, value) && (value == 0 || value == 1);
    }
  };
  return std::visit(Check{line, text, fmt, value}, field);
}

std::string taken_value(const LineField& field) {
  if (std::holds_alternative<OutsideEditFlag>(field)) return "не учитывается";
  const std::string text(trimmed(line_text(field)));
  return text.empty() ? "пусто" : text;
}

std::string line_report(int line, const std::string& text, bool taken, const std::string& value) {
  if (line == 1)
    return "Строка 1 (" + line_meaning(1) + "): «" + text + "» не число и не учитывается";
  return "Строка " + std::to_string(line) + " (" + line_meaning(line) + "): «" + text + "» " +
         (taken ? "взято как " : "не принято, остаётся ") + value;
}

}  // namespace fluvert
