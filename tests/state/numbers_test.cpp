#include "state/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "state/errors.h"

namespace fluvert {
namespace {

struct LocaleCase {
  const char* name;
  char decimal;
  const char* text;
  bool ok;
  double value;
};

const LocaleCase kLocaleCases[] = {
    {"whole", ',', "880", true, 880},
    {"comma_fraction", ',', "2,5", true, 2.5},
    {"point_fraction", '.', "2.5", true, 2.5},
    {"point_refused_under_comma", ',', "2.5", false, 0},
    {"comma_refused_under_point", '.', "2,5", false, 0},
    {"surrounding_spaces", ',', "  60 ", true, 60},
    {"number_line", '.', " 0 ", true, 0},
    {"minus", ',', "-1", true, -1},
    {"plus", '.', "+7", true, 7},
    {"exponent", '.', "1.5e3", true, 1500},
    {"negative_exponent", ',', "25E-1", true, 2.5},
    {"leading_separator", ',', ",5", true, 0.5},
    {"trailing_separator", '.', "5.", true, 5},
    {"empty", '.', "", false, 0},
    {"spaces_only", '.', "   ", false, 0},
    {"word", ',', "True", false, 0},
    {"trailing_junk", '.', "12abc", false, 0},
    {"inner_space", '.', "1 2", false, 0},
    {"sign_only", '.', "-", false, 0},
    {"dangling_exponent", '.', "1e", false, 0},
    {"overflow", '.', "1e999", false, 0},
};

class LocaleConversion : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleConversion, AcceptsOnlyTheLocaleForm) {
  const auto& k = GetParam();
  NumberFormat fmt{k.decimal};
  if (k.ok) {
    EXPECT_DOUBLE_EQ(locale_number(k.text, fmt), k.value);
  } else {
    try {
      locale_number(k.text, fmt);
      FAIL() << "accepted " << k.text;
    } catch (const ControlError& e) {
      // The operator is told which text is not a number.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + k.text + "\""), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LocaleConversion, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeadingCase {
  const char* text;
  double value;
};

TEST(LeadingNumber, TakesTheNumberAtTheStartAndNeverFails) {
  const LeadingCase cases[] = {
      {"78.50", 78.5}, {"499,5", 499},  {"499.5", 499.5}, {"12abc", 12}, {"abc", 0},
      {"", 0},         {"-3.5x", -3.5}, {"1e3", 1000},    {"1e", 1},     {" 42", 42},
      {".5", 0.5},     {"+2", 2},       {"1e999", 0},     {"0", 0},      {"2.5e-1z", 0.25},
  };
  for (const auto& k : cases) EXPECT_DOUBLE_EQ(leading_number(k.text), k.value) << k.text;
}

// Both conversions must give exactly the double strtod gives for the same
// number written with ".", the sign of a zero included, whether the text is a
// plain decimal or anything longer.
void expect_as_strtod(const std::string& point_text) {
  const double want = std::strtod(point_text.c_str(), nullptr);
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  EXPECT_EQ(bits(leading_number(point_text)), bits(want)) << point_text;
  std::string comma_text = point_text;
  for (char& ch : comma_text)
    if (ch == '.') ch = ',';
  double got = 1;
  ASSERT_TRUE(try_locale_number(comma_text, NumberFormat{','}, got)) << comma_text;
  EXPECT_EQ(bits(got), bits(want)) << comma_text;
  ASSERT_TRUE(try_locale_number(point_text, NumberFormat{'.'}, got)) << point_text;
  EXPECT_EQ(bits(got), bits(want)) << point_text;
}

TEST(NumberConversion, GivesTheDoubleStrtodGives) {
  const char* const cases[] = {"0",
                               "-0",
                               "+0",
                               "-0.0",
                               "00078.50",
                               "-78.5",
                               "0.1",
                               "0.2",
                               "0.3",
                               "-0.000001",
                               "78.",
                               ".5",
                               "-.5",
                               "999999999999999",  // 15 digits
                               "9999999999999999",
                               "1234567890123456",
                               "9007199254740993",  // 16 digits
                               "123456789012.345",
                               "0.000000000000000000001",
                               "0.0000000000000000000001",   // 22 places
                               "0.00000000000000000000001",  // 23 places
                               "1.00000000000000000000000000",
                               "3.14159265358979323846264338",  // long fractions
                               "0.1000000000000000055511151231257827",
                               "2.2250738585072014",
                               "1e3",
                               "-2.5E-1",
                               "1.7976931348623157e308",
                               "4.9e-324",
                               "000000000000000000000000000012.5"};
  for (const char* text : cases) expect_as_strtod(text);
}

TEST(NumberConversion, RandomDecimalsGiveTheDoubleStrtodGives) {
  std::mt19937_64 random(20240501);
  std::uniform_int_distribution<int> length(1, 18), places(0, 24), digit(0, 9), coin(0, 1);
  for (int n = 0; n < 100000; ++n) {
    std::string text = coin(random) ? "-" : "";
    const int whole = length(random) - 1, fraction = places(random);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + digit(random));
    if (whole == 0 || fraction > 0 || coin(random)) text += '.';
    for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + digit(random));
    if (whole == 0 && fraction == 0) text += '5';
    expect_as_strtod(text);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(FormatNumber, WritesTheLocaleForm) {
  NumberFormat comma{','}, point{'.'};
  EXPECT_EQ(format_number(88, comma), "88");
  EXPECT_EQ(format_number(90.5, comma), "90,5");
  EXPECT_EQ(format_number(90.5, point), "90.5");
  EXPECT_EQ(format_number(499.5, comma), "499,5");
  EXPECT_EQ(format_number(-0.0, point), "0");
  EXPECT_EQ(format_number(0.1, point), "0.1");
  EXPECT_EQ(format_number(12.325, comma), "12,325");
  EXPECT_EQ(format_number(100000, point), "100000");
}

// The text printf gives in the "C" locale, "%.0f" for whole numbers below
// 1e15 and "%.15g" for the rest, with the locale's separator.
std::string printf_form(double value, char decimal) {
  if (value == 0) return "0";
  char buf[512];
  const bool whole = value == std::floor(value) && std::fabs(value) < 1e15;
  std::snprintf(buf, sizeof buf, whole ? "%.0f" : "%.15g", value);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = decimal;
  return s;
}

TEST(FormatNumber, WritesWhatPrintfWrites) {
  const double cases[] = {1,
                          -1,
                          2,
                          -5,
                          999999999999999,
                          1e15,
                          -1e15,
                          1e16,
                          123456789012345678.0,
                          1e21,
                          1e300,
                          -1.7976931348623157e308,
                          0.5,
                          -0.5,
                          12.345,
                          0.001,
                          0.0001,
                          0.00001,
                          1e-5,
                          1.5e-7,
                          4.9e-324,
                          2.2250738585072014e-308,
                          0.1 + 0.2,
                          1.0 / 3,
                          2.0 / 3,
                          99999.99999999999,
                          999999999999999.9,
                          123456.7890123456789,
                          1e15 + 0.5,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double v : cases)
    for (char decimal : {'.', ','})
      EXPECT_EQ(format_number(v, NumberFormat{decimal}), printf_form(v, decimal)) << v;

  // Rates, counters and readings as the tick makes them, and any double.
  std::mt19937_64 random(20261226);
  std::uniform_int_distribution<int> thousandths(-200000, 200000), exponent(-330, 310);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  for (int n = 0; n < 20000; ++n) {
    const double rate = thousandths(random) / 1000.0;
    const double any = mantissa(random) * std::pow(10.0, exponent(random));
    const double bits = std::bit_cast<double>(random());
    for (double v : {rate, rate / 1000, any, bits}) {
      if (std::isnan(v)) continue;
      ASSERT_EQ(format_number(v, NumberFormat{','}), printf_form(v, ',')) << v;
    }
  }
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {
      {0.5, 0},     {1.5, 2},   {2.5, 2},   {499.5, 500}, {1753.75, 1754},
      {246.5, 246}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2},  {2.5001, 3}};
  for (auto [in, out] : cases) EXPECT_EQ(round_half_even(in), out) << in;
}

}  // namespace
}  // namespace fluvert
