#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/load.h"
#include "settings/settings_io.h"
#include "settings/settings_lines.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::crlf_file;
using testing::default_settings_lines;
using testing::file_line;
using testing::read_file;
using testing::Rig;
using testing::write_file;

// What the settings file's reader tells apart: a missing file is created
// anew, anything else that is there is left alone.
TEST(SettingsFile, TheReaderTellsMissingFromUnreadableAndTooLarge) {
  testing::TempDir dir;
  write_file(dir.file("empty"), "");
  write_file(dir.file("whole"), std::string(10000, 'x'));
  write_file(dir.file("at_limit"), std::string(100, 'x'));
  write_file(dir.file("past_limit"), std::string(101, 'x'));
  std::filesystem::create_directory(dir.file("folder"));
  struct Case {
    const char* name;
    FileRead result;
    std::size_t size;
  };
  const Case cases[] = {
      {"none", FileRead::Missing, 0},       {"empty/below_a_file", FileRead::Missing, 0},
      {"folder", FileRead::Unreadable, 0},  {"empty", FileRead::Read, 0},
      {"whole", FileRead::Read, 10000},     {"at_limit", FileRead::Read, 100},
      {"past_limit", FileRead::TooLarge, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "old";
    const std::size_t limit = std::string(c.name).ends_with("limit") ? 100 : kMaxSettingsBytes;
    EXPECT_EQ(read_whole_file(dir.file(c.name), bytes, limit), c.result);
    if (c.result == FileRead::Read || c.result == FileRead::TooLarge) {
      EXPECT_EQ(bytes.size(), c.size);
    }
    if (c.result == FileRead::Read) {
      EXPECT_EQ(bytes, read_file(dir.file(c.name)));
    }
  }
}

TEST(SettingsFile, FreshStartWritesTheDefaultFileByteForByte) {
  Rig rig;
  load_settings(rig.c());
  EXPECT_EQ(read_file(rig.c().settings_path), crlf_file(default_settings_lines()));
  EXPECT_EQ(rig.s().load_report,
            "Файл настроек не найден.\r\nСоздан файл с настройками по умолчанию.\r\n"
            "Проверьте состояние всех настроек.");
}

TEST(SettingsFile, ApplyWritesTheFieldsAndTheFlagAsZero) {
  Rig rig;
  auto& s = rig.s();
  s.LogPath(1) = " D:\\logs\\keeper.log ";
  s.V(2).set(205);
  s.Ch_log.set(2);
  s.pf(8) = true;
  s.kul(5) = true;
  apply_settings(rig.c());
  const auto& path = rig.c().settings_path;
  EXPECT_EQ(file_line(path, 1), " 0 ");
  EXPECT_EQ(file_line(path, 2), " D:\\logs\\keeper.log ");
  EXPECT_EQ(file_line(path, 22), "True");
  EXPECT_EQ(file_line(path, 69), " 205 ");
  EXPECT_EQ(file_line(path, 94), "True");
  EXPECT_EQ(file_line(path, 101), " 2 ");
  EXPECT_EQ(file_line(path, 111), "<none>");
  EXPECT_EQ(s.News, "Файл настроек сохранен");
}

TEST(SettingsFile, NumberLinesCarryASignPlace) {
  EXPECT_EQ(number_line(0), " 0 ");
  EXPECT_EQ(number_line(990), " 990 ");
  EXPECT_EQ(number_line(-5), "-5 ");
}

TEST(SettingsFile, ATextWithALineBreakCannotShiftTheLinesAfterIt) {
  Rig rig;
  rig.s().Path = "C:\\a\r\nb.exe";
  apply_settings(rig.c());
  EXPECT_EQ(file_line(rig.c().settings_path, 3), "C:\\a  b.exe");
  EXPECT_EQ(file_line(rig.c().settings_path, 110), "5");
  EXPECT_EQ(file_line(rig.c().settings_path, 111), "<none>");
}

TEST(SettingsFile, ApplyClosesEveryPanelAndShowsTheTemperatures) {
  Rig rig;
  auto& s = rig.s();
  s.F(4).visible = false;
  s.file_enabled = s.Tune_enabled = s.Work_enabled = false;
  s.width_twips = 4380;
  apply_settings(rig.c());
  EXPECT_FALSE(s.F(1).visible);
  EXPECT_FALSE(s.F(2).visible);
  EXPECT_FALSE(s.F(5).visible);
  EXPECT_TRUE(s.F(4).visible);
  EXPECT_TRUE(s.file_enabled && s.Tune_enabled && s.Work_enabled);
  EXPECT_EQ(s.width_twips, 4185);
  EXPECT_EQ(s.height_twips, 5205);
}

TEST(SettingsFile, ApplyWhileTheFileIsBeingReadLeavesItAndNewsAlone) {
  Rig rig;
  write_file(rig.c().settings_path, "old");
  rig.s().News = "before";
  rig.s().F(5).visible = true;
  rig.c().settings_file_reading = true;
  apply_settings(rig.c());
  EXPECT_EQ(read_file(rig.c().settings_path), "old");
  EXPECT_EQ(rig.s().News, "before");
  EXPECT_FALSE(rig.s().F(5).visible);
}

// A crash or a full disk at any byte of the write leaves the old file whole.
TEST(SettingsFile, AWriteThatFailsAfterAnyNumberOfBytesLeavesTheOldFile) {
  testing::TempDir dir;
  const std::string path = dir.file("mytunes.log");
  const std::string old_text = crlf_file(default_settings_lines());
  auto new_lines = default_settings_lines();
  new_lines[67] = " 905 ";
  const std::string new_text = crlf_file(new_lines);
  write_file(path, old_text);
  for (std::size_t k = 0; k < new_text.size(); ++k) {
    ASSERT_FALSE(replace_file(path, new_text, k)) << k;
    ASSERT_EQ(read_file(path), old_text) << k;
  }
  EXPECT_TRUE(replace_file(path, new_text, new_text.size()));
  EXPECT_EQ(read_file(path), new_text);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SettingsFile, SavedIsReportedOnlyAfterACompleteWrite) {
  Rig rig;
  const auto& path = rig.c().settings_path;
  write_file(path, "old");
  rig.s().News = "before";
  {
    ScopedSettingsWriter failing(
        [](const std::string& p, const std::string& bytes) { return replace_file(p, bytes, 500); });
    apply_settings(rig.c());
  }
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(rig.s().News, "Не удалось записать файл настроек " + path +
                              "\r\nИзменения действуют до перезапуска программы.");
  apply_settings(rig.c());
  EXPECT_EQ(rig.s().News, "Файл настроек сохранен");
  EXPECT_EQ(read_file(path), crlf_file(default_settings_lines()));
}

TEST(SettingsFile, AFolderInPlaceOfTheFileIsNotReplaced) {
  Rig rig;
  std::filesystem::create_directory(rig.c().settings_path);
  apply_settings(rig.c());
  EXPECT_TRUE(std::filesystem::is_directory(rig.c().settings_path));
  EXPECT_NE(rig.s().News, "Файл настроек сохранен");
}

#ifndef _WIN32
// A link on Windows needs a privilege an operator's account lacks, and the
// MinGW library cannot make one.
TEST(SettingsFile, ALinkedSettingsFileStaysALink) {
  Rig rig;
  const std::string real = rig.dir.file("real.log");
  write_file(real, "old");
  std::filesystem::create_symlink(real, rig.c().settings_path);
  apply_settings(rig.c());
  EXPECT_TRUE(std::filesystem::is_symlink(rig.c().settings_path));
  EXPECT_EQ(read_file(real), crlf_file(default_settings_lines()));
}
#endif

}  // namespace
}  // namespace fluvert
