#include "state/numbers.h"

#include <gtest/gtest.h>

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

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {
      {0.5, 0},     {1.5, 2},   {2.5, 2},   {499.5, 500}, {1753.75, 1754},
      {246.5, 246}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2},  {2.5001, 3}};
  for (auto [in, out] : cases) EXPECT_EQ(round_half_even(in), out) << in;
}

}  // namespace
}  // namespace fluvert
