// A relay output that fails stands in the countdown strip while it fails,
// and "Старт системы" asks first while an output has never carried a byte.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <filesystem>
#include <memory>

#include "port/lpt.h"
#include "settings/load.h"
#include "tests/support/fakes.h"
#include "window/main_window.h"

namespace fluvert {
namespace {

using window::MainWindow;

struct FakeRelay : Output {
  std::string output_name() const override { return "Modbus 192.0.2.7:502 unit 1"; }
  void write(std::uint8_t) override {}
  std::string standing_fault() const override { return fault; }
  bool never_carried() const override { return unproven; }
  std::string fault;
  bool unproven = false;
};

struct Session {
  Session() {
    std::filesystem::current_path(rig.dir.path());
    rig.c().add_output(&relay);
    win = std::make_unique<MainWindow>(rig.c(), nullptr);
    win->act([this] { LPT_set(rig.c()); });
    win->act([this] { load_settings(rig.c()); });
    win->show();
  }
  ~Session() {
    win.reset();
    std::erase(rig.c().outputs, static_cast<Output*>(&relay));
    std::filesystem::current_path(home);
  }
  template <class W>
  W* get(const char* name) {
    W* w = win->findChild<W*>(QString::fromLatin1(name));
    if (!w) ADD_FAILURE() << "no " << name;
    return w;
  }
  std::string strip() {
    return get<QLabel>("countdown_text")->isVisible()
               ? get<QLabel>("countdown_text")->text().toStdString()
               : std::string();
  }

  std::filesystem::path home = std::filesystem::current_path();
  testing::Rig rig;
  FakeRelay relay;
  std::unique_ptr<MainWindow> win;
};

TEST(OutputFaultWindow, AFailingOutputStandsInTheStripUntilItWorks) {
  Session w;
  EXPECT_EQ(w.strip(), "");
  w.relay.fault = "Реле Modbus не отвечает: 192.0.2.7:502 unit 1 (Connection timed out)";
  w.win->act([] {});
  EXPECT_EQ(w.strip(), w.relay.fault);
  w.win->act([] {});  // another event: it stays
  EXPECT_EQ(w.strip(), w.relay.fault);
  w.relay.fault.clear();
  w.win->act([] {});
  EXPECT_EQ(w.strip(), "");
}

struct StartCase {
  const char* name;
  bool unproven;
  bool answer_yes;
  bool asked;
  bool runs;
};

class StartWithUnprovenOutput : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartWithUnprovenOutput, AsksTheOperatorFirst) {
  Session w;
  w.relay.unproven = GetParam().unproven;
  w.rig.op.answer_yes = GetParam().answer_yes;
  w.get<QPushButton>("Start_sys_button")->click();
  EXPECT_EQ(w.rig.op.questions.size(), GetParam().asked ? 1u : 0u);
  if (GetParam().asked) {
    EXPECT_NE(w.rig.op.questions[0].find("Modbus 192.0.2.7:502 unit 1"), std::string::npos)
        << w.rig.op.questions[0];
  }
  EXPECT_EQ(w.rig.s().Timer1.enabled(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Window, StartWithUnprovenOutput,
                         ::testing::Values(StartCase{"EveryOutputCarried", false, false, false,
                                                     true},
                                           StartCase{"OperatorSaysNo", true, false, true, false},
                                           StartCase{"OperatorSaysYes", true, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert
