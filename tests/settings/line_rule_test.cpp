#include <gtest/gtest.h>

#include <functional>

#include "settings/load.h"
#include "settings/settings_lines.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::LineEdit;
using testing::Rig;

struct LineCase {
  const char* name;
  std::vector<LineEdit> edits;
  std::function<void(ControlState&)> before;  // fields set before the load
  std::function<void(const ControlState&)> expect;
  int keep_lines = 110;
};

class LineRule : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRule, LoadsTheLineIntoItsFieldOrLeavesTheField) {
  Rig rig;
  const LineCase& p = GetParam();
  if (p.before) p.before(rig.s());
  testing::write_settings(rig.c().settings_path, p.edits, p.keep_lines);
  load_settings(rig.c());
  p.expect(rig.s());
}

const LineCase kCases[] = {
    {"BarAboveItsRange", {{68, "1200"}}, {}, [](auto& s) { EXPECT_EQ(s.V(1).value(), 880); }},
    {"BarBelowItsRange", {{70, " 150 "}}, {}, [](auto& s) { EXPECT_EQ(s.V(3).value(), 880); }},
    {"BarInRange",
     {{68, " 905 "}},
     {},
     [](auto& s) {
       EXPECT_EQ(s.V(1).value(), 905);
       EXPECT_EQ(s.T2(1).text, "90.5");
     }},
    {"WordInANumberLine", {{101, "да"}}, {}, [](auto& s) { EXPECT_EQ(s.Ch_log.value(), 1); }},
    {"GreyedCheckBox", {{101, " 2 "}}, {}, [](auto& s) { EXPECT_EQ(s.Ch_log.value(), 2); }},
    {"CheckBoxOutOfRange", {{107, " 3 "}}, {}, [](auto& s) { EXPECT_EQ(s.wait_ch.value(), 1); }},
    {"FractionRoundsHalfToEven",
     {{74, " 4.5 "}},
     {},
     [](auto& s) {
       EXPECT_EQ(s.Interval.value(), 4);
       EXPECT_EQ(s.Timer1.interval(), 4000);
     }},
    {"Interval45", {{74, " 45 "}}, {}, [](auto& s) { EXPECT_EQ(s.Timer1.interval(), 45000); }},
    {"RefusedIntervalSetsTheTimerFromTheBar",
     {{74, " 61 "}},
     [](auto& s) { s.Interval.set(5); },
     [](auto& s) {
       EXPECT_EQ(s.Interval.value(), 5);
       EXPECT_EQ(s.Timer1.interval(), 5000);
     }},
    {"TruthMinusOne", {{7, "-1"}}, {}, [](auto& s) { EXPECT_TRUE(s.ps(1)); }},
    {"TruthOne", {{8, "1"}}, {}, [](auto& s) { EXPECT_TRUE(s.ps(2)); }},
    {"TruthZero", {{6, "0"}}, {}, [](auto& s) { EXPECT_FALSE(s.opstop(3)); }},
    {"TruthWordInOtherCase", {{4, "true"}}, {}, [](auto& s) { EXPECT_TRUE(s.opstop(1)); }},
    {"TruthGarbage", {{6, "Да"}}, {}, [](auto& s) { EXPECT_TRUE(s.opstop(3)); }},
    {"TextKeepsItsSpaces",
     {{2, "  C:\\x y  "}},
     {},
     [](auto& s) { EXPECT_EQ(s.LogPath(1), "  C:\\x y  "); }},
    {"EmptyText", {{3, ""}}, {}, [](auto& s) { EXPECT_EQ(s.Path, ""); }},
    // A count's default that is no number is not taken: the count would
    // restart from it.
    {"EmptyCountIsRefused", {{96, ""}}, {}, [](auto& s) { EXPECT_EQ(s.peregrev_def, "60"); }},
    {"TwoMarksOfOneGroupBothStay",
     {{76, "True"}},
     {},
     [](auto& s) { EXPECT_TRUE(s.da(1) && s.da(2)); }},
    // A file with lines missing may have its values in the wrong lines:
    // nothing of it is taken.
    {"FileOf100LinesIsNotTaken",
     {{100, " 950 "}},
     [](auto& s) {
       s.Ch_log.set(0);
       s.lift_up_def = "9";
       s.wait_ch.set(0);
       s.Ch_pulse.set(0);
       s.dopusk.set(7);
       s.time_error_def = "8";
     },
     [](auto& s) {
       EXPECT_EQ(s.hot.value(), 990);
       EXPECT_EQ(s.Ch_log.value(), 0);
       EXPECT_EQ(s.lift_up_def, "9");
       EXPECT_EQ(s.wait_ch.value(), 0);
       EXPECT_EQ(s.Ch_pulse.value(), 0);
       EXPECT_EQ(s.dopusk.value(), 7);
       EXPECT_EQ(s.time_error_def, "8");
     },
     100},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineRule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineRuleFile, AFileWithLinesAfter110IsNotTaken) {
  Rig rig;
  auto lines = testing::default_settings_lines();
  lines[109] = "7";
  lines.push_back(" 1200 ");
  lines.push_back("garbage");
  testing::write_file(rig.c().settings_path, testing::crlf_file(lines));
  load_settings(rig.c());
  EXPECT_EQ(rig.s().time_error_def, "5");
  EXPECT_TRUE(rig.s().load_report.starts_with("Файл настроек не принят: в нём 112 строк"))
      << rig.s().load_report;
}

// A last line without its line break may still be being written; line 110
// is taken without one, as editors often leave it.
TEST(LineRuleFile, ALastLineWithoutItsBreakCountsOnlyAsLine110) {
  Rig rig;
  auto lines = testing::default_settings_lines();
  lines[67] = " 905 ";
  std::string text = testing::crlf_file(lines);
  testing::write_file(rig.c().settings_path, text.substr(0, text.size() - 2));
  load_settings(rig.c());
  EXPECT_EQ(rig.s().time_error_def, "5");
  EXPECT_EQ(rig.s().V(1).value(), 905);

  Rig half;
  lines.resize(96);
  lines[94] = "3000";
  lines[95] = "90";  // "900" cut short
  text = testing::crlf_file(lines);
  testing::write_file(half.c().settings_path, text.substr(0, text.size() - 2));
  load_settings(half.c());
  // Line 96 without its break is not a line yet: 95 lines are not taken.
  EXPECT_EQ(half.s().time3_def, "2000");
  EXPECT_EQ(half.s().peregrev_def, "60");
}

TEST(LineRuleFile, ALineEndedByLFAloneIsReadToo) {
  const auto lines = split_settings_lines(" 1 \nC:\\x\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " 1 ");
  EXPECT_EQ(lines[1], "C:\\x");
}

TEST(LineRuleFile, WindowsPathLinesLoadWithTheirCyrillicLetters) {
  Rig rig;
  auto lines = testing::default_settings_lines();
  // "C:\Программы\keeper.log" and "D:\ТК.exe" in Windows-1251.
  lines[1] = "C:\\\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB\\keeper.log";
  lines[2] = "D:\\\xD2\xCA.exe";
  testing::write_file(rig.c().settings_path, testing::crlf_file(lines));
  load_settings(rig.c());
  EXPECT_EQ(rig.s().LogPath(1), "C:\\Программы\\keeper.log");
  EXPECT_EQ(rig.s().Path, "D:\\ТК.exe");
  EXPECT_EQ(rig.s().V(1).value(), 880);
}

TEST(LineRuleFile, Utf8PathLinesRoundTrip) {
  Rig rig;
  rig.s().LogPath(1) = "/home/оператор/Ёлка/keeper.log";
  load_settings(rig.c());  // creates the file from the fields
  Rig again;
  testing::write_file(again.c().settings_path, testing::read_file(rig.c().settings_path));
  load_settings(again.c());
  EXPECT_EQ(again.s().LogPath(1), "/home/оператор/Ёлка/keeper.log");
}

}  // namespace
}  // namespace fluvert
