// The two number conversions every part of the controller uses, the locale
// form numbers are written back in, and rounding to the nearest, halves to
// the even neighbour.
#pragma once

#include <string>

namespace fluvert {

// The operator's number format: only the decimal separator matters here.
struct NumberFormat {
  char decimal = '.';
};

// The decimal separator of the system locale ("," on a Russian Windows).
NumberFormat system_number_format();

// Locale conversion: surrounding spaces, an optional sign, digits with the
// locale's decimal separator and an optional exponent. Anything else throws a
// ControlError whose text tells the operator which text is not a number.
double locale_number(const std::string& text, const NumberFormat& fmt);
// True when locale_number would accept the text; stores the value.
bool try_locale_number(const std::string& text, const NumberFormat& fmt, double& value);

// Leading-number conversion: an optional sign, digits, "." as the decimal
// point and an optional exponent are taken from the start of the text;
// reading stops at the first character that cannot continue the number. A
// text without a number gives 0. Never fails.
double leading_number(const std::string& text);

// Writes a number in the locale's form: whole numbers without a decimal part,
// others with the locale's separator and up to 15 significant digits.
std::string format_number(double value, const NumberFormat& fmt);

// Rounds to the nearest whole number, halves to the even neighbour.
double round_half_even(double value);

// A whole number as text ("2", "-5").
std::string whole_text(long long value);

}  // namespace fluvert
