#include "state/numbers.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "state/errors.h"

namespace fluvert {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t kMaxExactDigits = 15;  // below 2^53: the digits make an exact double

// Where the parts of a scanned number lie in its text, and its digits as a
// whole number while they are few enough to be exact.
struct Scanned {
  std::size_t end = 0;  // the position after the number
  bool negative = false;
  std::size_t whole_at = 0, whole_len = 0;        // digits before the separator
  std::size_t fraction_at = 0, fraction_len = 0;  // digits after it
  std::size_t exponent_at = 0, exponent_len = 0;  // sign and digits after the "e"
  std::uint64_t digits = 0;     // the significant digits, the first kMaxExactDigits of them
  std::size_t significant = 0;  // how many there are, leading zeros not counted

  // Takes the digits from i on; returns the position after them.
  std::size_t take_digits(const std::string& s, std::size_t i) {
    for (; i < s.size() && is_digit(s[i]); ++i) {
      if (significant == 0 && s[i] == '0') continue;
      if (++significant <= kMaxExactDigits)
        digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return i;
  }
};

// Scans a number with the given decimal separator from position i; false
// when no digit was found there.
bool scan_number(const std::string& s, std::size_t i, char decimal, Scanned& n) {
  n = Scanned{};
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
  n.whole_at = i;
  i = n.take_digits(s, i);
  n.whole_len = i - n.whole_at;
  // A separator counts when a digit stands on one side of it at least.
  if (i < s.size() && s[i] == decimal &&
      (n.whole_len > 0 || (i + 1 < s.size() && is_digit(s[i + 1])))) {
    n.fraction_at = i + 1;
    i = n.take_digits(s, i + 1);
    n.fraction_len = i - n.fraction_at;
  }
  if (n.whole_len == 0 && n.fraction_len == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t digits_at = j;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j > digits_at) {
      n.exponent_at = i + 1;
      n.exponent_len = j - i - 1;
      i = j;
    }
  }
  n.end = i;
  return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal of up to 15 significant digits and up to 22 fraction digits
// is its digits as a whole number divided by a power of ten, both exact, so
// the one rounding of the division gives the nearest double, as strtod does.
// Where the arithmetic runs in a wider format first (the x87 of a 32-bit
// build), the quotient would be rounded twice: strtod reads every number there.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kOneRounding = true;
#else
constexpr bool kOneRounding = false;
#endif

bool plain_decimal(const Scanned& n, double& value) {
  if (!kOneRounding || n.exponent_len > 0 || n.fraction_len >= std::size(kExactTens) ||
      n.significant > kMaxExactDigits)
    return false;
  value = static_cast<double>(n.digits) / kExactTens[n.fraction_len];
  if (n.negative) value = -value;
  return true;
}

// Any other number is rewritten with "." so strtod can read it without a
// locale. Kept apart: the plain decimals of every tick build no text.
[[gnu::noinline]] double strtod_form(const std::string& s, const Scanned& n) {
  std::string c_form;
  c_form.reserve(n.end + 2);
  if (n.negative) c_form += '-';
  c_form.append(s, n.whole_at, n.whole_len);
  c_form += '.';
  c_form.append(s, n.fraction_at, n.fraction_len);
  if (n.exponent_len > 0) {
    c_form += 'e';
    c_form.append(s, n.exponent_at, n.exponent_len);
  }
  return std::strtod(c_form.c_str(), nullptr);
}

double to_double(const std::string& s, const Scanned& n) {
  double value = 0;
  return plain_decimal(n, value) ? value : strtod_form(s, n);
}

// The common case of every tick, a plain decimal with a digit before its
// separator ("78.50", "2000", "-1", "0,5"), read in one pass from position i
// on: the same digits over the same power of ten as the full scan takes.
// False where the full scan must decide (no digit before the separator, an
// exponent, more digits than are exact, a wider arithmetic). `end` is the
// position after the number.
bool quick_plain(const std::string& s, std::size_t i, char decimal, double& value,
                 std::size_t& end) {
  if (!kOneRounding) return false;
  const std::size_t n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t digits = 0;
  std::size_t significant = 0;
  const auto take = [&](char ch) {
    if (significant == 0 && ch == '0') return;
    ++significant;
    digits = digits * 10 + static_cast<unsigned>(ch - '0');
  };
  const std::size_t whole_at = i;
  for (; i < n && is_digit(s[i]); ++i) take(s[i]);
  if (i == whole_at) return false;
  std::size_t places = 0;
  if (i < n && s[i] == decimal)
    for (++i; i < n && is_digit(s[i]); ++i, ++places) take(s[i]);
  if (significant > kMaxExactDigits || places >= std::size(kExactTens)) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) return false;
  value = static_cast<double>(digits) / kExactTens[places];
  if (negative) value = -value;
  end = i;
  return true;
}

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
  double quick = 0;
  if (std::size_t end = 0; quick_plain(text, i, fmt.decimal, quick, end)) {
    while (end < text.size() && is_space(text[end])) ++end;
    if (end != text.size()) return false;
    value = quick;
    return true;
  }
  Scanned n;
  if (!scan_number(text, i, fmt.decimal, n)) return false;
  std::size_t end = n.end;
  while (end < text.size() && is_space(text[end])) ++end;
  if (end != text.size()) return false;
  value = to_double(text, n);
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
  double quick = 0;
  if (std::size_t end = 0; quick_plain(text, i, '.', quick, end)) return quick;
  Scanned n;
  if (!scan_number(text, i, '.', n)) return 0;
  const double v = to_double(text, n);
  return std::isfinite(v) ? v : 0;
}

std::string format_number(double value, const NumberFormat& fmt) {
  if (value == 0) return "0";  // also turns -0 into "0"
  char buf[64];
  // Written as printf's "%.0f" and "%.15g" would in the "C" locale, without
  // printf's cost: the counters and rates of every tick come through here.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    return std::string(buf, r.ptr);
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  if (fmt.decimal != '.')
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
