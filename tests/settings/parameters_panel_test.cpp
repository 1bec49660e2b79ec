#include "settings/parameters_panel.h"

#include <gtest/gtest.h>

#include "settings/load.h"
#include "settings/text_encoding.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::file_line;
using testing::read_file;
using testing::Rig;

struct LocaleCase {
  char decimal;
  const char* shown;
};

class ThresholdChange : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(ThresholdChange, ShowsDegreesInTheLocaleAndStoresAtOnce) {
  Rig rig(GetParam().decimal);
  load_settings(rig.c());
  rig.s().V(3).set(905);
  EXPECT_EQ(rig.s().T2(3).text, GetParam().shown);
  EXPECT_EQ(file_line(rig.c().settings_path, 70), " 905 ");
}

INSTANTIATE_TEST_SUITE_P(Locales, ThresholdChange,
                         ::testing::Values(LocaleCase{',', "90,5"}, LocaleCase{'.', "90.5"}));

TEST(ParametersPanel, IntervalChangeSetsTheTickAndStoresIt) {
  Rig rig;
  load_settings(rig.c());
  rig.s().Interval.set(60);
  EXPECT_EQ(rig.s().Timer1.interval(), 60000);
  EXPECT_EQ(rig.s().Inter, "60");
  EXPECT_EQ(file_line(rig.c().settings_path, 73), "60");
  EXPECT_EQ(file_line(rig.c().settings_path, 74), " 60 ");
}

// Before the load has finished, threshold and interval changes stay quiet.
TEST(ParametersPanel, ChangeHandlersWaitForTheLoad) {
  for (const char* loaded : {"", "0", "x"}) {
    SCOPED_TRACE(loaded);
    Rig rig;
    rig.s().settings_loaded = loaded;
    rig.s().V(1).set(900);
    rig.s().Interval.set(9);
    EXPECT_EQ(rig.s().T2(1).text, "55");
    EXPECT_EQ(rig.s().Inter, "2");
    EXPECT_EQ(rig.s().Timer1.interval(), 2000);
    EXPECT_FALSE(std::filesystem::exists(rig.c().settings_path));
  }
}

TEST(ParametersPanel, OpeningTheMenuShowsThePanelWithTheMenusEnabled) {
  Rig rig;
  load_settings(rig.c());
  settings_click(rig.c());
  const auto& s = rig.s();
  EXPECT_FALSE(s.F(4).visible);
  EXPECT_TRUE(s.F(5).visible);
  EXPECT_EQ(s.F(5).top_twips, 0);
  EXPECT_EQ(s.F(5).left_twips, 0);
  EXPECT_EQ(s.width_twips, 5640);
  EXPECT_EQ(s.height_twips, 5805);
  EXPECT_TRUE(s.file_enabled && s.Tune_enabled && s.Work_enabled);
}

TEST(ParametersPanel, DefaultsGoIntoTheFieldsButNotIntoTheFile) {
  Rig rig;
  load_settings(rig.c());
  settings_click(rig.c());
  auto& s = rig.s();
  for (auto* text : {&s.time3_def, &s.time_error_def, &s.peregrev_def, &s.voda_vkl_def, &s.step_up,
                     &s.step_d, &s.lift_up_def, &s.lift_down_def, &s.lift_speed, &s.net_vodi_def,
                     &s.wait_def, &s.pulse_time, &s.time3, &s.peregrev, &s.voda_vkl, &s.net_vodi,
                     &s.stab_temp, &s.logger_restarted})
    *text = "7";
  for (auto* box : {&s.Ch_log, &s.Ch_pulse, &s.wait_ch}) box->set(0);
  s.hot.set(500);
  s.V(1).set(300);  // stored at once; the defaults do not touch it
  const std::string before = read_file(rig.c().settings_path);
  settings_click(rig.c());

  Def_button_click(rig.c());
  EXPECT_EQ(read_file(rig.c().settings_path), before);
  EXPECT_TRUE(s.F(5).visible);
  EXPECT_EQ(s.time3_def + s.time3, "20002000");
  EXPECT_EQ(s.peregrev_def + s.peregrev, "6060");
  EXPECT_EQ(s.voda_vkl_def + s.voda_vkl, "10001000");
  EXPECT_EQ(s.net_vodi_def + s.net_vodi, "6060");
  EXPECT_EQ(s.time_error_def, "5");
  EXPECT_EQ(s.step_up + "/" + s.step_d, "1000/4000");
  EXPECT_EQ(s.lift_up_def + "/" + s.lift_down_def + "/" + s.lift_speed, "4/1/1000");
  EXPECT_EQ(s.wait_def, "10");
  EXPECT_EQ(s.pulse_time, "1000");
  EXPECT_EQ(s.stab_temp, "0");
  EXPECT_EQ(s.logger_restarted, "0");
  EXPECT_EQ(s.Ch_log.value() + s.Ch_pulse.value() + s.wait_ch.value(), 3);
  EXPECT_EQ(s.hot.value(), 990);
  EXPECT_EQ(s.hot1, "99");
  EXPECT_EQ(s.V(1).value(), 300);
}

TEST(ParametersPanel, ApplyCopiesTheStartingValuesAndStoresTheFile) {
  Rig rig;
  load_settings(rig.c());
  settings_click(rig.c());
  auto& s = rig.s();
  s.peregrev_def = "30";
  s.voda_vkl_def = "700";
  s.hot.set(950);
  EXPECT_EQ(s.hot1, "95");
  EXPECT_EQ(file_line(rig.c().settings_path, 100), " 990 ");  // hot alone is not stored
  OK_set_click(rig.c());
  EXPECT_EQ(s.peregrev, "30");
  EXPECT_EQ(s.voda_vkl, "700");
  EXPECT_FALSE(s.F(5).visible);
  EXPECT_TRUE(s.F(4).visible);
  EXPECT_EQ(s.width_twips, 4185);
  EXPECT_EQ(file_line(rig.c().settings_path, 96), "30");
  EXPECT_EQ(file_line(rig.c().settings_path, 100), " 950 ");
  EXPECT_EQ(s.News, "Файл настроек сохранен");
}

// The cooling pulse is timed by Timer4: a pulse it cannot time is refused
// by the panel's apply and by an outside edit, the field keeps its value,
// and News says why. The rest of the apply or the edit is taken.
struct PulseCase {
  const char* typed;
  bool refused;
};

const PulseCase kPulses[] = {{"0", true},     {"0.5", true},    {"0.6", false}, {"1", false},
                             {"-20", true},   {"abc", true},    {"", true},     {"65535", false},
                             {"65536", true}, {"250 мс", false}};

TEST(ParametersPanel, ApplyRefusesACoolingPulseNoTimerCanTime) {
  for (const PulseCase& p : kPulses) {
    SCOPED_TRACE(p.typed);
    Rig rig;
    load_settings(rig.c());
    auto& s = rig.s();
    s.voda_vkl_def = "700";
    OK_set_click(rig.c());
    settings_click(rig.c());
    s.voda_vkl_def = p.typed;
    s.peregrev_def = "30";
    OK_set_click(rig.c());
    const std::string kept = p.refused ? "700" : p.typed;
    EXPECT_EQ(s.voda_vkl_def, kept);
    EXPECT_EQ(s.voda_vkl, kept);
    // The file holds the system's code page: 1251 on a Russian Windows.
    EXPECT_EQ(file_line(rig.c().settings_path, 97), to_system_code_page(kept));
    EXPECT_EQ(file_line(rig.c().settings_path, 96), "30");
    EXPECT_EQ(s.News.find("Длина импульса охлаждения") != std::string::npos, p.refused) << s.News;
  }
}

TEST(ParametersPanel, OutsideEditRefusesACoolingPulseNoTimerCanTime) {
  for (const PulseCase& p : kPulses) {
    SCOPED_TRACE(p.typed);
    Rig rig;
    testing::start_running(rig);
    auto& s = rig.s();
    const std::string before = s.voda_vkl_def;
    testing::write_settings(rig.c().settings_path,
                            {{1, "1"}, {2, s.LogPath(1)}, {96, "30"}, {97, p.typed}});
    rig.clock.advance(s.Timer1.interval());
    EXPECT_EQ(s.peregrev_def, "30");
    EXPECT_EQ(s.voda_vkl_def, p.refused ? before : p.typed);
    EXPECT_EQ(s.News.find("не принято") != std::string::npos, p.refused) << s.News;
  }
}

// The load reads the same file: a refused pulse keeps the field's value and
// the load report, shown beside News, says why.
TEST(ParametersPanel, LoadRefusesACoolingPulseNoTimerCanTime) {
  Rig rig;
  testing::write_settings(rig.c().settings_path, {{96, "30"}, {97, "0"}});
  load_settings(rig.c());
  EXPECT_EQ(rig.s().peregrev_def, "30");
  EXPECT_EQ(rig.s().voda_vkl_def, "1000");
  EXPECT_EQ(rig.s().voda_vkl, "1000");
  EXPECT_TRUE(rig.s().load_report.ends_with(
      "Длина импульса охлаждения, млс: \"0\" не принято (допустимо от 1 до 65535 мс), "
      "остаётся 1000"))
      << rig.s().load_report;
}

}  // namespace
}  // namespace fluvert
