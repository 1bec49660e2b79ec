// Hand-edited settings files: what the load takes, what it refuses, and what
// its report says about each line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/start_button.h"
#include "settings/load.h"
#include "settings/parameters_panel.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

namespace fs = std::filesystem;
using testing::Rig;

constexpr const char* kLoaded =
    "Файл настроек загружен.\r\nИспользуются автосохраненные настройки.";

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\r\n") + l;
  return out;
}

// The copies a refused file left beside the settings file.
std::vector<fs::path> refused_copies(const Rig& rig) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(rig.dir.path()))
    if (e.path().filename().string().starts_with("mytunes.log.refused-")) out.push_back(e.path());
  return out;
}

struct FileCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> edit;  // on the default file's lines
  std::string report;                                   // the whole load report
  std::function<void(const ControlState&)> expect;
};

const FileCase kFiles[] = {
    {"FromTheDefaults", [](auto&) {}, kLoaded,
     [](const ControlState& s) {
       EXPECT_EQ(s.V(2).value(), 770);
       EXPECT_EQ(s.peregrev_def, "60");
     }},
    {"LetterInsideANumber", [](auto& l) { l[68] = " 7o5 "; },
     std::string(kLoaded) + "\r\nСтрока 69 (V(2), порог насадки): « 7o5 » не принято, остаётся 770",
     [](const ControlState& s) { EXPECT_EQ(s.V(2).value(), 770); }},
    {"EmptyCount", [](auto& l) { l[95] = ""; },
     std::string(kLoaded) +
         "\r\nСтрока 96 (peregrev_def, Колличество циклов ожидания отключения при перегреве "
         "дефлегматора или насадки): «» не принято, остаётся 60",
     [](const ControlState& s) { EXPECT_EQ(s.peregrev_def, "60"); }},
    {"CountThatIsAWord", [](auto& l) { l[104] = "шестьдесят"; },
     std::string(kLoaded) +
         "\r\nСтрока 105 (net_vodi_def, Колличество циклов ожидания отключения при перегреве "
         "холодильника (отключили воду)): «шестьдесят» не принято, остаётся 60",
     [](const ControlState& s) { EXPECT_EQ(s.net_vodi_def, "60"); }},
    // Taken as the conversions take them, so old files load as they did, and named.
    {"ValuesTakenButNotWhollyRight",
     [](auto& l) {
       l[67] = " 905.5 ";
       l[6] = "1";
       l[100] = " 2 ";
       l[97] = "250 мс";
     },
     std::string(kLoaded) +
         "\r\nСтрока 7 (ps(1), пин открытия клапана отбора 2): «1» взято как True"
         "\r\nСтрока 68 (V(1), порог дефлегматора): « 905.5 » взято как 906"
         "\r\nСтрока 98 (step_up, шаг времени на увеличение, млс или 0,001%): «250 мс» взято как "
         "250 мс"
         "\r\nСтрока 101 (Ch_log, рестарт ТемпКипера при сбое): « 2 » взято как 2",
     [](const ControlState& s) {
       EXPECT_EQ(s.V(1).value(), 906);
       EXPECT_TRUE(s.ps(1));
       EXPECT_EQ(s.Ch_log.value(), 2);
       EXPECT_EQ(s.step_up, "250 мс");
     }},
    // A deleted line would move every later value up by one: the cooler row
    // would take a tank mark, the tolerance the value of Ch_pulse.
    {"MissingLine",
     [](auto& l) {
       l[89] = "True";  // kul(1)
       l[108] = " 7 ";  // dopusk
       l.erase(l.begin() + 40);
     },
     "Файл настроек не принят: в нём 109 строк, а должно быть 110.\r\nНастройки не изменены.",
     [](const ControlState& s) {
       EXPECT_FALSE(s.kul(1));
       EXPECT_EQ(s.dopusk.value(), 1);
       EXPECT_FALSE(row_enabled(s, 4));
     }},
    {"ExtraLine",
     [](auto& l) {
       l[67] = " 905 ";
       l.insert(l.begin() + 10, "False");
     },
     "Файл настроек не принят: в нём 111 строк, а должно быть 110.\r\nНастройки не изменены.",
     [](const ControlState& s) { EXPECT_EQ(s.V(1).value(), 880); }},
};

class SettingsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFile, LoadsWhatItCanAndReportsTheRest) {
  const FileCase& f = GetParam();
  Rig rig;
  auto lines = testing::default_settings_lines();
  f.edit(lines);
  const std::string bytes = testing::crlf_file(lines);
  testing::write_file(rig.c().settings_path, bytes);
  load_settings(rig.c());

  const std::string& report = rig.s().load_report;
  const auto copies = refused_copies(rig);
  if (lines.size() == 110) {
    EXPECT_EQ(report, f.report);
    EXPECT_TRUE(copies.empty());
  } else {
    // The report ends with the name of the copy the file was kept in.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(report, f.report + "\r\nФайл сохранён как " + copies[0].filename().string());
    EXPECT_EQ(testing::read_file(copies[0].string()), bytes);
  }
  f.expect(rig.s());
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFile, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused file is copied once per change, however often it is met (every
// "Старт системы"), and the copy outlives the apply that rewrites the file.
TEST(SettingsFileRefused, IsCopiedOncePerChangeAndSurvivesTheNextApply) {
  Rig rig;
  const std::string& path = rig.c().settings_path;
  auto lines = testing::default_settings_lines();
  lines.pop_back();
  const std::string first = testing::crlf_file(lines);
  testing::write_file(path, first);
  load_settings(rig.c());
  Start_sys_button_click(rig.c());
  EXPECT_EQ(refused_copies(rig).size(), 1u);

  lines.pop_back();
  const std::string second = testing::crlf_file(lines);
  testing::write_file(path, second);
  Start_sys_button_click(rig.c());
  const auto copies = refused_copies(rig);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(rig.s().V(1).value(), 880);

  OK_click(rig.c());  // "Применить" writes the fields over the file
  EXPECT_EQ(testing::read_file(path).size(),
            testing::crlf_file(testing::default_settings_lines()).size());
  std::vector<std::string> kept;
  for (const auto& c : copies) kept.push_back(testing::read_file(c.string()));
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected = {first, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

// "Применить" of the parameters panel: a number typed wrong goes back to the
// value in force, the rest is applied, and News names the field and the text.
TEST(SettingsFileRefused, ApplyKeepsTheValueInForceOfANumberThatIsNone) {
  Rig rig;
  testing::write_settings(rig.c().settings_path, {{96, "45"}, {105, "30"}});
  load_settings(rig.c());
  auto& s = rig.s();
  settings_click(rig.c());
  s.peregrev_def = "";
  s.net_vodi_def = "3O";
  s.wait_def = "12";
  OK_set_click(rig.c());
  EXPECT_EQ(s.peregrev_def, "45");
  EXPECT_EQ(s.peregrev, "45");
  EXPECT_EQ(s.net_vodi_def, "30");
  EXPECT_EQ(s.wait_def, "12");
  EXPECT_EQ(testing::file_line(rig.c().settings_path, 96), "45");
  EXPECT_EQ(testing::file_line(rig.c().settings_path, 106), "12");
  EXPECT_EQ(s.News, joined({"Файл настроек сохранен",
                            "Колличество циклов ожидания отключения при перегреве дефлегматора или "
                            "насадки: \"\" не является числом, остаётся 45",
                            "Колличество циклов ожидания отключения при перегреве холодильника "
                            "(отключили воду): \"3O\" не является числом, остаётся 30"}));
}

}  // namespace
}  // namespace fluvert
