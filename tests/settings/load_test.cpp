#include "settings/load.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "settings/settings_io.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::crlf_file;
using testing::default_settings_lines;
using testing::read_file;
using testing::Rig;
using testing::write_settings;

TEST(Load, FreshStartArrangesTheWindowAndClosesTheValve) {
  Rig rig;
  testing::RecordingEvents events;
  rig.c().events = &events;
  load_settings(rig.c());
  auto& s = rig.s();
  EXPECT_EQ(rig.op.keep_on_top_calls, 1);
  for (int i : {1, 3, 4, 5}) EXPECT_EQ(s.T2(i).text, "88") << i;
  EXPECT_EQ(s.T2(2).text, "77");
  EXPECT_EQ(s.hot1, "99");
  EXPECT_EQ(s.dopusk1.text, "0.1");
  EXPECT_EQ(s.manual_otb_1.text, "0");
  EXPECT_TRUE(row_enabled(s, 1));
  EXPECT_TRUE(row_enabled(s, 2));
  EXPECT_FALSE(row_enabled(s, 3));
  EXPECT_FALSE(row_enabled(s, 4));
  EXPECT_EQ(s.Timer1.interval(), 2000);
  EXPECT_FALSE(s.Timer1.enabled());
  EXPECT_TRUE(s.Auto);
  EXPECT_EQ(s.Klapan_status, "0");
  EXPECT_EQ(s.settings_loaded, "1");
  EXPECT_EQ(s.wait, "10");
  EXPECT_EQ(s.time_error, "0");
  // The report stays beside News while News holds what the automatic command wrote.
  EXPECT_EQ(s.load_report_news, s.News);
  EXPECT_TRUE(std::find(events.events.begin(), events.events.end(),
                        testing::RecordingEvents::Event{"load report", s.load_report}) !=
              events.events.end());
}

TEST(Load, AReadFileIsReportedAndLeavesTheFrameVisibilityAlone) {
  Rig rig;
  write_settings(rig.c().settings_path, {});
  load_settings(rig.c());
  auto& s = rig.s();
  EXPECT_EQ(s.load_report, "Файл настроек загружен.\r\nИспользуются автосохраненные настройки.");
  EXPECT_TRUE(s.F(1).visible);  // only an apply hides the log-path panel
  EXPECT_EQ(s.F(1).left_twips, 0);
  EXPECT_EQ(s.F(1).top_twips, 0);
  EXPECT_EQ(s.width_twips, 4185);
}

TEST(Load, SystemStopPinAndValveCloseReachThePort) {
  Rig rig;
  write_settings(rig.c().settings_path, {{25, "True"}, {15, "True"}});  // ss(3), pf(1)
  load_settings(rig.c());
  EXPECT_EQ(rig.s().pin(2), "1");
  EXPECT_EQ(rig.port_byte(), 5);
}

struct TargetCase {
  const char* name;
  int line;  // the checked opstop line; the other two are "False"
  bool row1, row2;
};

class ControlTargetRows : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ControlTargetRows, GreyTheRowsOutOfControl) {
  Rig rig;
  const auto& p = GetParam();
  std::vector<testing::LineEdit> edits = {{4, "False"}, {5, "False"}, {6, "False"}};
  edits[static_cast<std::size_t>(p.line - 4)].text = "True";
  write_settings(rig.c().settings_path, edits);
  load_settings(rig.c());
  EXPECT_EQ(row_enabled(rig.s(), 1), p.row1);
  EXPECT_EQ(row_enabled(rig.s(), 2), p.row2);
}

INSTANTIATE_TEST_SUITE_P(Targets, ControlTargetRows,
                         ::testing::Values(TargetCase{"Condenser", 4, true, false},
                                           TargetCase{"Packing", 5, false, true},
                                           TargetCase{"Both", 6, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Load, ChangesDuringTheLoadDoNotRewriteTheFile) {
  Rig rig;
  const auto& path = rig.c().settings_path;
  // dopusk and the thresholds change while the file is applied; their
  // handlers must not write it.
  write_settings(path, {{68, " 900 "}, {74, " 7 "}, {100, " 950 "}, {109, " 15 "}, {110, "9"}});
  const std::string before = read_file(path);
  load_settings(rig.c());
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(rig.s().T2(1).text, "90");
  EXPECT_EQ(rig.s().hot1, "95");
  EXPECT_EQ(rig.s().dopusk1.text, "1.5");
  EXPECT_EQ(rig.s().Timer1.interval(), 7000);
  EXPECT_EQ(rig.s().Inter, "2");  // Inter is line 73's text
}

// A settings file that exists but cannot be read must not be overwritten
// with the initial values.
void expect_left_alone(Rig& rig) {
  rig.s().V(1).set(555);
  load_settings(rig.c());
  EXPECT_EQ(rig.s().V(1).value(), 555);
  EXPECT_EQ(rig.s().load_report, "Файл настроек не удалось прочитать.\r\nНастройки не изменены.");
  EXPECT_EQ(rig.s().settings_loaded, "1");
  EXPECT_TRUE(rig.s().Auto);
}

TEST(Load, AFolderInPlaceOfTheFileIsLeftAlone) {
  Rig rig;
  std::filesystem::create_directory(rig.c().settings_path);
  expect_left_alone(rig);
  EXPECT_TRUE(std::filesystem::is_directory(rig.c().settings_path));
}

#ifdef _WIN32
// Windows has no unreadable file of one's own; an editor that holds the file
// open without sharing it keeps it from being read the same way.
TEST(Load, AFileHeldOpenByAnotherProgramIsLeftAlone) {
  Rig rig;
  const auto& path = rig.c().settings_path;
  write_settings(path, {{68, " 300 "}});
  const std::string before = read_file(path);
  HANDLE held =
      CreateFileW(std::filesystem::path(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  expect_left_alone(rig);
  CloseHandle(held);
  EXPECT_EQ(read_file(path), before);
}
#else
TEST(Load, AFileWithoutReadAccessIsLeftAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Rig rig;
  const auto& path = rig.c().settings_path;
  write_settings(path, {{68, " 300 "}});
  const std::string before = read_file(path);
  std::filesystem::permissions(path, std::filesystem::perms::none);
  expect_left_alone(rig);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  EXPECT_EQ(read_file(path), before);
}
#endif

// No settings file is larger than kMaxSettingsBytes: a larger one is kept
// as it is and nothing in it is taken, however large it is (a sparse file of
// 1 GB costs the test no disk), and without reading it whole.
TEST(Load, AFileLargerThanTheLimitIsKeptAndNotTaken) {
  const struct {
    const char* name;
    std::uintmax_t size;  // the file, zero bytes after line 110 up to this size
    bool taken;
  } rows[] = {
      {"at the limit", kMaxSettingsBytes, true},
      {"one byte over", kMaxSettingsBytes + 1, false},
      {"1 GB", 1ULL << 30, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    const auto& path = rig.c().settings_path;
    write_settings(path, {{68, " 300 "}});
    const auto written = std::filesystem::file_size(path);
    if (row.taken) {
      // 110 lines still: the log path's line takes up what is left to the size.
      write_settings(path, {{68, " 300 "},
                            {2, std::string(static_cast<std::size_t>(row.size - written), 'x') +
                                    "C:\\Program Files\\Temp. Keeper\\Logs\\keeper.log"}});
    } else {
      std::filesystem::resize_file(path, row.size);
    }
    rig.s().V(1).set(555);
    load_settings(rig.c());
    EXPECT_EQ(rig.s().V(1).value(), row.taken ? 300 : 555);
    EXPECT_EQ(std::filesystem::file_size(path), row.size);
    if (!row.taken) {
      EXPECT_EQ(rig.s().load_report,
                "Файл настроек больше 64 КБ и не прочитан.\r\nНастройки не изменены.");
    }
    EXPECT_TRUE(rig.s().Auto);
  }
}

TEST(Load, AFileThatCannotBeCreatedIsReported) {
  Rig rig;
  rig.c().settings_path = rig.dir.file("missing-folder/mytunes.log");
  load_settings(rig.c());
  EXPECT_EQ(rig.s().load_report,
            "Файл настроек не найден.\r\nФайл настроек не удалось создать.\r\n"
            "Действуют настройки по умолчанию.");
  EXPECT_TRUE(rig.s().Auto);
}

}  // namespace
}  // namespace fluvert
