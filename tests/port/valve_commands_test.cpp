#include "port/valve_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "port/start_stop.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

enum class Mode { Liquid, Steam, Pwm };

struct CommandCase {
  const char* name;
  void (*click)(Core&);
  Mode mode;
  const char* news;
  bool open;
  bool buttons;
  const char* caption;
};

class ValveCommand : public ::testing::TestWithParam<CommandCase> {
 protected:
  ValveCommand() {
    rig.c().events = &events;
    auto& s = rig.s();
    s.ps(1) = true;  // valve-open pin: pin(0)
    s.pf(2) = true;  // valve-close pin: pin(1)
    s.liquid = GetParam().mode == Mode::Liquid;
    s.par = GetParam().mode == Mode::Steam;
    s.SHIM = GetParam().mode == Mode::Pwm;
    s.News = "старый текст\r\n";
  }
  testing::Rig rig;
  testing::RecordingEvents events;
};

TEST_P(ValveCommand, ChecksItsItemWritesNewsSwitchesTheValveAndTheTakeOffButtons) {
  const auto& p = GetParam();
  auto& s = rig.s();
  // The same click twice repeats its actions and does not add to News.
  for (int n = 0; n < 2; ++n) {
    p.click(rig.c());
    EXPECT_EQ(s.News, p.news);
    EXPECT_EQ(s.Klapan_status, p.open ? "1" : "0");
    EXPECT_EQ(s.pin(0), p.open ? "1" : "0");
    EXPECT_EQ(s.pin(1), p.open ? "0" : "1");
    EXPECT_EQ(rig.port_byte(), p.open ? 0x01 : 0x02);
    EXPECT_EQ(s.otbor_up_button_enabled, p.buttons);
    EXPECT_EQ(s.otbor_down_button_enabled, p.buttons);
  }
  EXPECT_EQ(rig.first.bytes.size(), 2u);
  const testing::RecordingEvents::Event note{"valve command", p.caption};
  EXPECT_EQ(std::count(events.events.begin(), events.events.end(), note), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Work, ValveCommand,
    ::testing::Values(CommandCase{"OpenLiquid", Start_click, Mode::Liquid, "Клапан открыт", true,
                                  false, "Открыть клапан"},
                      CommandCase{"CloseLiquid", stp_click, Mode::Liquid, "Клапан закрыт", false,
                                  false, "Закрыть клапан"},
                      CommandCase{"AutoLiquid", Auto_click, Mode::Liquid, "Клапан закрыт", false,
                                  true, "Автоматически"},
                      CommandCase{"AutoSteam", Auto_click, Mode::Steam, "Клапан закрыт", false,
                                  true, "Автоматически"},
                      CommandCase{"OpenPwm", Start_click, Mode::Pwm,
                                  "Ручное управление\r\nКлапан открыт", true, false,
                                  "Открыть клапан"},
                      CommandCase{"ClosePwm", stp_click, Mode::Pwm,
                                  "Ручное управление\r\nКлапан закрыт", false, false,
                                  "Закрыть клапан"},
                      CommandCase{"AutoPwm", Auto_click, Mode::Pwm,
                                  "Авто управление\r\nКлапан зарыт", false, true, "Автоматически"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValveCommandChecks, EachClickLeavesOnlyItsOwnItemChecked) {
  testing::Rig rig;
  auto& s = rig.s();
  Start_click(rig.c());
  EXPECT_TRUE(s.Start && !s.stp && !s.Auto);
  stp_click(rig.c());
  EXPECT_TRUE(!s.Start && s.stp && !s.Auto);
  Auto_click(rig.c());
  EXPECT_TRUE(!s.Start && !s.stp && s.Auto);
}

TEST(ValveCommandChecks, OpenStillSwitchesTheValveAfterASystemStop) {
  testing::Rig rig;
  auto& s = rig.s();
  s.ps(3) = true;
  s.stop_reason = "Остановлено пользователем";
  system_stop(rig.c());
  ASSERT_EQ(s.pin(2), "0");
  Start_click(rig.c());
  EXPECT_EQ(s.pin(2), "1");
  EXPECT_EQ(rig.port_byte() & 0x04, 0x04);
  EXPECT_FALSE(s.Timer1.enabled());
}

}  // namespace
}  // namespace fluvert
