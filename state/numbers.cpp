#include "state/numbers.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "state/errors.h"

namespace fluvert {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Scans a number with the given decimal separator from position i; returns the
// position after it, or the start when no digit was found. The scanned text is
// rewritten with "." so strtod can read it without a locale.
std::size_t scan_number(const std::string& s, std::size_t i, char decimal, std::string& out) {
  const std::size_t start = i;
  out.clear();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
  bool digits = false;
  while (i < s.size() && is_digit(s[i])) {
    out += s[i++];
    digits = true;
  }
  if (i < s.size() && s[i] == decimal) {
    std::size_t j = i + 1;
    std::string frac;
    while (j < s.size() && is_digit(s[j])) frac += s[j++];
    if (digits || !frac.empty()) {
      out += '.';
      out += frac;
      digits = true;
      i = j;
    }
  }
  if (!digits) {
    out.clear();
    return start;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    std::string exp = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    bool exp_digits = false;
    while (j < s.size() && is_digit(s[j])) {
      exp += s[j++];
      exp_digits = true;
    }
    if (exp_digits) {
      out += exp;
      i = j;
    }
  }
  return i;
}

double to_double(const std::string& c_form) { return std::strtod(c_form.c_str(), nullptr); }

}  // namespace

NumberFormat system_number_format() {
  NumberFormat fmt;
  // Take the user's locale for numbers only; the rest of the program keeps "C".
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "")) {
    const std::lconv* lc = std::localeconv();
    if (lc && lc->decimal_point && lc->decimal_point[0]) fmt.decimal = lc->decimal_point[0];
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  return fmt;
}

bool try_locale_number(const std::string& text, const NumberFormat& fmt, double& value) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  std::string c_form;
  std::size_t end = scan_number(text, i, fmt.decimal, c_form);
  if (end == i) return false;
  while (end < text.size() && is_space(text[end])) ++end;
  if (end != text.size()) return false;
  value = to_double(c_form);
  return std::isfinite(value);
}

double locale_number(const std::string& text, const NumberFormat& fmt) {
  double value = 0;
  if (!try_locale_number(text, fmt, value))
    throw ControlError("Несоответствие типа: \"" + text + "\" не является числом");
  return value;
}

double leading_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  std::string c_form;
  if (scan_number(text, i, '.', c_form) == i) return 0;
  double v = to_double(c_form);
  return std::isfinite(v) ? v : 0;
}

std::string format_number(double value, const NumberFormat& fmt) {
  if (value == 0) return "0";  // also turns -0 into "0"
  char buf[64];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = fmt.decimal;
  return s;
}

double round_half_even(double value) {
  double r = std::round(value);  // halves away from zero
  if (std::fabs(value - std::trunc(value)) == 0.5) r = 2.0 * std::round(value / 2.0);
  return r;
}

std::string whole_text(long long value) { return std::to_string(value); }

}  // namespace fluvert
