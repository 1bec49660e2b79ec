#include "supervision/command_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fluvert {
namespace {

using Words = std::vector<std::string>;

// Program first, then the arguments; nothing is expanded.
TEST(SplitPosixCommand, QuotesGroupAndNothingIsExpanded) {
  const struct {
    const char* text;
    Words words;
  } rows[] = {
      {"/opt/tk/tempkeeper", {"/opt/tk/tempkeeper"}},
      {"  /opt/tk/tempkeeper   --min\t-q ", {"/opt/tk/tempkeeper", "--min", "-q"}},
      {"'/opt/Temp. Keeper/tk' --log \"a b.log\"", {"/opt/Temp. Keeper/tk", "--log", "a b.log"}},
      {"tk \"say \\\"hi\\\" \\\\ \\n\"", {"tk", "say \"hi\" \\ \\n"}},
      {"tk 'it''s' \"\"", {"tk", "its", ""}},
      {"/opt/Temp\\ Keeper/tk", {"/opt/Temp Keeper/tk"}},
      {"tk $HOME ~ *.log $(touch x) `id` ; | & > out",
       {"tk", "$HOME", "~", "*.log", "$(touch", "x)", "`id`", ";", "|", "&", ">", "out"}},
  };
  for (const auto& row : rows) {
    ProgramCommand c;
    std::string error;
    ASSERT_TRUE(split_posix_command(row.text, c, error)) << row.text << ": " << error;
    Words got{c.program};
    got.insert(got.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(got, row.words) << row.text;
  }
}

TEST(SplitPosixCommand, AnOpenQuoteOrNoProgramIsRefused) {
  for (const char* text : {"tk 'open", "\"tk", "tk \"a \\\"", "", "   \t"}) {
    ProgramCommand c;
    std::string error;
    EXPECT_FALSE(split_posix_command(text, c, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// The program as CommandLineToArgvW takes it; the rest goes on as written.
TEST(SplitWindowsCommand, TheProgramComesFirstQuotedOrUpToABlank) {
  const struct {
    const char* text;
    const char* program;
    const char* rest;
  } rows[] = {
      {"\"C:\\Program Files\\Temp. Keeper\\TempKeeper.exe\" /min",
       "C:\\Program Files\\Temp. Keeper\\TempKeeper.exe", "/min"},
      {"\"C:\\Temp Keeper\\tk.exe\"/min \"a b\"", "C:\\Temp Keeper\\tk.exe", "/min \"a b\""},
      {"C:\\tk\\TempKeeper.exe  /min /log \"C:\\x y\\\"", "C:\\tk\\TempKeeper.exe",
       "/min /log \"C:\\x y\\\""},
      {"C:\\Program Files\\tk.exe", "C:\\Program", "Files\\tk.exe"},
      {"\"C:\\tk\\open quote.exe", "C:\\tk\\open quote.exe", ""},
      {"C:\\tk\\TempKeeper.exe", "C:\\tk\\TempKeeper.exe", ""},
  };
  for (const auto& row : rows) {
    const ProgramCommand c = split_windows_command(row.text);
    EXPECT_EQ(c.program, row.program) << row.text;
    EXPECT_EQ(c.argument_text, row.rest) << row.text;
  }
}

// A Path that names an existing file as a whole starts that file, spaces
// and all, on either platform; any other is split.
TEST(ProgramCommand, AnExistingFileIsTakenWholeAndAnyOtherTextIsSplit) {
  const std::string existing_posix = "/opt/Temp. Keeper/tempkeeper --min";
  const std::string existing_windows = "C:\\Program Files\\Temp. Keeper\\TempKeeper.exe";
  const auto is_file = [&](const std::string& p) {
    return p == existing_posix || p == existing_windows;
  };
  const struct {
    const char* name;
    std::string text;
    bool windows;
    std::string program;
    Words arguments;
    std::string rest;
  } rows[] = {
      {"posix file with spaces", existing_posix, false, existing_posix, {}, ""},
      {"posix file and an argument",
       "'" + existing_posix + "' -q",
       false,
       existing_posix,
       {"-q"},
       ""},
      {"windows file with spaces", existing_windows, true, existing_windows, {}, ""},
      {"windows file and an argument",
       "\"" + existing_windows + "\" /min",
       true,
       existing_windows,
       {},
       "/min"},
      {"windows, not a file", "C:\\tk.exe /min", true, "C:\\tk.exe", {}, "/min"},
  };
  for (const auto& row : rows) {
    ProgramCommand c;
    std::string error;
    ASSERT_TRUE(program_command(row.text, row.windows, is_file, c, error)) << row.name;
    EXPECT_EQ(c.program, row.program) << row.name;
    EXPECT_EQ(c.arguments, row.arguments) << row.name;
    EXPECT_EQ(c.argument_text, row.rest) << row.name;
  }
  ProgramCommand c;
  std::string error;
  EXPECT_FALSE(program_command(" /min", true, is_file, c, error));
  EXPECT_FALSE(program_command("'open", false, is_file, c, error));
}

}  // namespace
}  // namespace fluvert
