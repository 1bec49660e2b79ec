#include "settings/outside_edit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/parameters_panel.h"
#include "settings/settings_io.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::LineEdit;
using testing::noted;
using testing::read_file;
using testing::Rig;
using testing::write_file;

constexpr const char* kEditedNews =
    "Файл настроек изменен из внешнего источника.\r\nИспользуются измененные настройки.";

class OutsideEdit : public ::testing::Test {
 protected:
  OutsideEdit() {
    testing::start_running(rig);
    rig.c().events = &events;
  }
  // The file as another program leaves it: the flag set, some lines changed.
  void edit(std::vector<LineEdit> edits, int keep_lines = 110) {
    edits.push_back({1, "1"});
    edits.push_back({2, rig.s().LogPath(1)});
    testing::write_settings(path, edits, keep_lines);
    edited = read_file(path);
  }
  void tick() { rig.clock.advance(rig.s().Timer1.interval()); }

  Rig rig;
  testing::RecordingEvents events;
  const std::string& path = rig.c().settings_path;
  std::string edited;
};

TEST_F(OutsideEdit, AFlaggedFileIsAppliedAndOnlyItsMessageRepeats) {
  settings_click(rig.c());
  edit({{68, " 900 "}});
  tick();
  EXPECT_EQ(rig.s().V(1).value(), 900);
  EXPECT_EQ(rig.s().T2(1).text, "90");
  EXPECT_FALSE(rig.s().F(5).visible);  // the threshold's apply closed the panel
  EXPECT_EQ(read_file(path), edited);  // ... but could not write the open file
  EXPECT_TRUE(noted(events, "outside edit"));

  events.events.clear();
  tick();
  EXPECT_TRUE(rig.s().Timer1.enabled());
  EXPECT_TRUE(noted(events, "outside edit"));
  EXPECT_FALSE(noted(events, "settings applied"));
  EXPECT_FALSE(noted(events, "settings not saved"));
  EXPECT_EQ(read_file(path), edited);

  settings_reread(rig.c());
  EXPECT_EQ(rig.s().News, kEditedNews);
}

TEST_F(OutsideEdit, AnApplyBetweenTicksClearsTheFlag) {
  edit({{68, " 900 "}});
  settings_reread(rig.c());
  OK_click(rig.c());
  EXPECT_EQ(testing::file_line(path, 1), " 0 ");
  EXPECT_EQ(testing::file_line(path, 68), " 900 ");
}

TEST_F(OutsideEdit, IntervalFromTheFileSetsTheTick) {
  edit({{74, " 5 "}});
  settings_reread(rig.c());
  EXPECT_EQ(rig.s().Interval.value(), 5);
  EXPECT_EQ(rig.s().Inter, "5");
  EXPECT_EQ(rig.s().Timer1.interval(), 5000);
  EXPECT_EQ(read_file(path), edited);
}

TEST_F(OutsideEdit, MarksAreSetButRowsKeepTheirState) {
  edit({{86, "True"}, {4, "True"}, {6, "False"}});  // kub(2), opstop(1)
  settings_reread(rig.c());
  EXPECT_TRUE(rig.s().kub(2));
  EXPECT_TRUE(rig.s().opstop(1));
  EXPECT_FALSE(row_enabled(rig.s(), 3));
  EXPECT_TRUE(row_enabled(rig.s(), 2));
}

// A file the other program is still writing is not taken until it is whole.
TEST_F(OutsideEdit, AHalfWrittenFileIsTakenOnceItIsWhole) {
  edit({{68, " 900 "}}, 68);
  write_file(path, edited + " 7");  // line 69 on its way
  settings_reread(rig.c());
  EXPECT_EQ(rig.s().V(1).value(), 880);
  EXPECT_TRUE(rig.s().News.starts_with(
      "Файл настроек изменен из внешнего источника.\r\nФайл настроек не принят: в нём 68 строк"))
      << rig.s().News;

  edit({{68, " 900 "}});
  settings_reread(rig.c());
  EXPECT_EQ(rig.s().V(1).value(), 900);
  EXPECT_EQ(rig.s().News, kEditedNews);
}

struct QuietCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};

class OutsideEditQuiet : public OutsideEdit, public ::testing::WithParamInterface<QuietCase> {};

// Nothing to apply: no field changes, no message, and the tick goes on.
TEST_P(OutsideEditQuiet, ChangesNothing) {
  GetParam().make(path);
  rig.s().News = "before";
  settings_reread(rig.c());
  EXPECT_EQ(rig.s().V(1).value(), 880);
  EXPECT_EQ(rig.s().News, "before");
  EXPECT_FALSE(noted(events, "outside edit"));
  tick();
  EXPECT_TRUE(rig.s().Timer1.enabled());
  EXPECT_EQ(rig.s().time_log2, "12:00:01");  // the tick went on to the log read
}

const QuietCase kQuiet[] = {
    {"FlagZero",
     [](const std::string& p) {
       testing::write_settings(p, {{68, " 900 "}});
     }},
    {"FlagNotANumber",
     [](const std::string& p) {
       testing::write_settings(p, {{1, "x"}, {68, " 900 "}});
     }},
    {"EmptyFile", [](const std::string& p) { write_file(p, ""); }},
    {"FlaggedButLargerThanTheLimit",
     [](const std::string& p) {
       testing::write_settings(p, {{1, "1"}, {68, " 900 "}});
       std::filesystem::resize_file(p, kMaxSettingsBytes + 1);
     }},
    {"NoFile", [](const std::string& p) { std::filesystem::remove(p); }},
    {"FolderInItsPlace",
     [](const std::string& p) {
       std::filesystem::remove(p);
       std::filesystem::create_directory(p);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, OutsideEditQuiet, ::testing::ValuesIn(kQuiet),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert
