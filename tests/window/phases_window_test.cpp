// The run phases in the window: the Tunes menu's mark kept in fluvert.ini,
// the phase in the countdown strip, and "Запомнить температуру".
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <filesystem>
#include <memory>

#include "control/start_button.h"
#include "port/lpt.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "tests/support/fakes.h"
#include "window/main_window.h"

namespace fluvert {
namespace {

struct Session {
  Session() {
    std::filesystem::current_path(rig.dir.path());
    win = std::make_unique<window::MainWindow>(rig.c());
    win->act([this] { LPT_set(rig.c()); });
    win->act([this] { load_settings(rig.c()); });
    win->show();
    // One TempKeeper line: the condenser and the packing warming up.
    log = rig.dir.file("keeper.log");
    testing::write_file(log, "09:00:00     61.20     55.40     90.00     20.00     21.00\r\n");
    rig.s().LogPath(1) = log;
    win->act([this] { apply_settings(rig.c()); });
  }
  ~Session() {
    win.reset();
    std::filesystem::current_path(home);
  }
  QAction* action(const char* name) {
    QAction* a = win->findChild<QAction*>(QString::fromLatin1(name));
    if (!a) ADD_FAILURE() << "no " << name;
    return a;
  }
  std::string strip() { return win->findChild<QLabel*>("countdown_text")->text().toStdString(); }
  void tick() {
    rig.clock.advance(rig.s().Timer1.interval());
    win->act([this] { rig.clock.fire_next(rig.clock.now()); });
  }

  std::filesystem::path home = std::filesystem::current_path();
  testing::Rig rig;
  std::unique_ptr<window::MainWindow> win;
  std::string log;
};

TEST(PhasesWindow, TheMarkIsKeptInFluvertIniAndThePhaseShowsInTheStrip) {
  Session w;
  const std::string ini = w.rig.dir.file("fluvert.ini");
  QAction* mark = w.action("phases");
  ASSERT_TRUE(mark && mark->isCheckable());
  EXPECT_FALSE(mark->isChecked());
  mark->trigger();
  EXPECT_TRUE(mark->isChecked());
  EXPECT_EQ(testing::read_file(ini), "[phases]\nenabled = on\n");
  mark->trigger();
  EXPECT_FALSE(mark->isChecked());
  EXPECT_EQ(testing::read_file(ini), "[phases]\nenabled = off\n");
  mark->trigger();

  w.win->act([&w] { Start_sys_button_click(w.rig.c()); });
  w.tick();
  EXPECT_TRUE(w.win->findChild<QStatusBar*>("countdowns")->isVisible());
  EXPECT_EQ(w.strip().rfind("Разгон, 0 мин: отбор закрыт до температуры 75.0 °C", 0), 0u)
      << w.strip();
  EXPECT_EQ(w.rig.s().Klapan_status, "0");
}

TEST(PhasesWindow, RememberSetsTheThresholdsOfTheGoverningRows) {
  Session w;
  w.win->act([&w] { Start_sys_button_click(w.rig.c()); });
  w.tick();
  QAction* remember = w.action("remember");
  ASSERT_TRUE(remember);
  remember->trigger();
  // Both rows govern: 61.20 + 0.10 and 55.40 + 0.10, to the tenth.
  EXPECT_EQ(w.rig.s().V(1).value(), 613);
  EXPECT_EQ(w.rig.s().V(2).value(), 555);
  EXPECT_NE(w.rig.s().News.find("Запомнена температура"), std::string::npos) << w.rig.s().News;
  EXPECT_NE(w.strip().find("Отбор по выученной температуре"), std::string::npos) << w.strip();
}

}  // namespace
}  // namespace fluvert
