#include "state/countdowns.h"

#include "state/errors.h"

namespace fluvert {

std::string count_error(const char* label, const std::string& text) {
  return std::string(label) + ": \"" + text + "\" не является числом";
}

bool read_count(const Core& c, const std::string& text, double& value) {
  return try_locale_number(text, c.fmt, value);
}

double count_value(const Core& c, const std::string& text, const char* label) {
  double value = 0;
  if (!read_count(c, text, value)) throw ControlError(count_error(label, text));
  return value;
}

bool starts_with_number(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

std::string count_restart(const Core& c, const std::string& default_text, const char* fallback) {
  double value = 0;
  if (read_count(c, default_text, value)) return c.text(value);
  if (starts_with_number(default_text)) return c.text(leading_number(default_text));
  return fallback;
}

}  // namespace fluvert
