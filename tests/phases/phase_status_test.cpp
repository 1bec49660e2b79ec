// The run phases on the core with a scripted log and a fake barometer, on
// the virtual clock: the phase in the snapshot, the operator's commands and
// the mode's safe side while the take-off is held, a threshold moved by
// hand, and the mark written back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/manual.h"
#include "control/mode.h"
#include "control/start_button.h"
#include "phases/phases.h"
#include "port/valve_commands.h"
#include "settings/settings_file.h"
#include "state/status.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

constexpr long long kMinuteMs = 60000;

class FakeBarometer : public PressureSource {
 public:
  std::string source_name() const override { return "fake"; }
  PressureReading read(long long) override { return reading; }
  PressureReading reading{true, 1013, {}};
};

// The packing (row 2) alone governs; the log says what it reads.
class Phases : public ::testing::Test {
 protected:
  Phases() : c(rig.c()), s(rig.s()) {
    log = rig.dir.file("keeper.log");
    s.LogPath(1) = log;
    s.ps(1) = s.pf(2) = true;
    apply_settings(c);
    opstop_click(c, 2);
    c.phases.settings.enabled = true;
    c.phases.settings.hold_minutes = 2;
    c.barometer = &baro;
    packing(30);
    Start_sys_button_click(c);
  }
  void packing(double celsius) {
    char line[80];
    const long long t = 9 * 3600 + rig.clock.now() / 1000;
    std::snprintf(line, sizeof line, "%02lld:%02lld:%02lld %9.2f %9.2f %9.2f %9.2f %9.2f\r\n",
                  t / 3600 % 24, t / 60 % 60, t % 60, celsius - 0.5, celsius, 40.0, 20.0, 21.0);
    testing::write_file(log, line);
  }
  // Ticks for the minutes given at the packing temperature.
  void ticks(double celsius, long long minutes) {
    const long long until = rig.clock.now() + minutes * kMinuteMs;
    while (rig.clock.now() < until) {
      rig.clock.advance(s.Timer1.interval());
      packing(celsius);
      rig.clock.fire_next(rig.clock.now());
    }
  }

  testing::Rig rig;
  Core& c;
  ControlState& s;
  FakeBarometer baro;
  std::string log;
};

TEST_F(Phases, HeatingAndWorkingOnItselfShowInTheSnapshotThenTheThresholdIsLearned) {
  ticks(60, 1);
  Status st = make_status(c);
  EXPECT_EQ(st.phase.id, "heating");
  EXPECT_EQ(st.pressure.text, "Давление 1013.0 гПа");
  EXPECT_EQ(s.Klapan_status, "0");
  EXPECT_EQ(s.News.rfind("Разгон, 0 мин: отбор закрыт до температуры 75.0 °C", 0), 0u) << s.News;
  ticks(78.43, 1);
  st = make_status(c);
  EXPECT_EQ(st.phase.id, "settling");
  EXPECT_NE(st.phase.waits_for.find("±0.05 °C 2 мин"), std::string::npos) << st.phase.waits_for;
  ticks(78.43, 3);
  EXPECT_EQ(c.phases.phase, RunPhase::Takeoff);
  EXPECT_EQ(s.V(2).value(), 785);
  st = make_status(c);
  EXPECT_EQ(st.phase.text, "Отбор по выученной температуре, Насадка 78.43 + 0.10 °C");
  EXPECT_EQ(st.pressure.text, "Давление 1013.0 гПа, поправка 0.00 °C");

  // A pressure fall of 8 hPa, 2 hPa a minute, lowers the boiling point by
  // 0.20 degrees: the threshold follows to 78.4 and stays there, as 78.33
  // lies within the hysteresis of it. One the operator sets by hand becomes
  // the base the correction goes on from.
  for (double hpa : {1011, 1009, 1007, 1005}) {
    baro.reading.hpa = hpa;
    ticks(78.43, 1);
  }
  EXPECT_EQ(s.V(2).value(), 784);
  s.V(2).set(790);
  ticks(78.43, 1);
  for (double hpa : {1007, 1009, 1011, 1013}) {
    baro.reading.hpa = hpa;
    ticks(78.43, 1);
  }
  EXPECT_EQ(s.V(2).value(), 792);
  EXPECT_FALSE(c.phases.correction_stopped);
}

struct HoldCase {
  const char* name;
  void (*mode)(Core&);
  void (*command)(Core&);  // the operator's Work command, or none
  const char* valve;       // Klapan_status while heating
  bool held;               // the phases hold the take-off (News names the phase)
};

class HoldingTheTakeoff : public Phases, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldingTheTakeoff, PutsTheValveOnTheModesSafeSideUnlessTheOperatorSaysOtherwise) {
  const HoldCase& k = GetParam();
  k.mode(c);
  if (k.command) k.command(c);
  ticks(60, 1);
  EXPECT_EQ(s.Klapan_status, k.valve);
  EXPECT_EQ(s.News.rfind("Разгон", 0) == 0, k.held) << s.News;
  EXPECT_EQ(c.phases.phase, RunPhase::Heating);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldingTheTakeoff,
    ::testing::Values(HoldCase{"liquid", liquid_click, nullptr, "0", true},
                      HoldCase{"pwm", SHIM_click, nullptr, "0", true},
                      // The valve lets the cooling water into the reflux condenser.
                      HoldCase{"steam", par_click, nullptr, "1", true},
                      HoldCase{"operator_opens", liquid_click, Start_click, "1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Phases, AFailingBarometerIsSaidOnceAndTheLastThresholdStays) {
  testing::RecordingEvents events;
  c.events = &events;
  ticks(78.43, 4);
  ASSERT_EQ(c.phases.phase, RunPhase::Takeoff);
  const int threshold = s.V(2).value();
  baro.reading = {false, 0, "нет показаний"};
  // News says it at the tick that meets the fault, behind the block's lines;
  // the strip goes on saying it.
  rig.clock.advance(s.Timer1.interval());
  EXPECT_NE(s.News.find("Поправка на давление остановлена"), std::string::npos) << s.News;
  ticks(78.43, 2);
  baro.reading = {true, 990, {}};  // and then a jump
  ticks(78.43, 2);
  EXPECT_EQ(s.V(2).value(), threshold);
  std::vector<std::string> said;
  for (const auto& e : events.events)
    if (e.kind == "barometer") said.push_back(e.text);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "Барометр: fake: нет показаний. Поправка на давление остановлена, пороги оставлены "
            "как есть");
  EXPECT_TRUE(c.phases.correction_stopped);
  EXPECT_EQ(make_status(c).pressure.text,
            "Давление 1013.0 гПа, поправка 0.00 °C (поправка остановлена: нет показаний)");
  EXPECT_TRUE(s.Timer1.enabled());
}

TEST_F(Phases, TurnedOnInAPwmRunTheyHoldTheValveBetweenTicksToo) {
  phases_click(c);  // off: the fixture turned them on
  SHIM_click(c);
  s.V(2).set(790);  // the packing below it: the rate rises, the valve opens
  ticks(78.43, 5);
  ASSERT_TRUE(s.Timer8.enabled() || s.Timer9.enabled());
  phases_click(c);
  // Heating ends at the first tick (78.43 is past 75), then the two minutes'
  // hold runs.
  const long long until = rig.clock.now() + 90000;
  EXPECT_EQ(s.Klapan_status, "0");
  while (rig.clock.fire_next(until)) {
    packing(78.43);
    ASSERT_EQ(s.Klapan_status, "0") << rig.clock.now();
  }
  EXPECT_EQ(c.phases.phase, RunPhase::Settling);
}

TEST_F(Phases, TheMarkIsWrittenToFluvertIniBesideTheSettings) {
  phases_click(c);
  EXPECT_FALSE(c.phases.settings.enabled);
  EXPECT_EQ(c.phases.phase, RunPhase::Off);
  EXPECT_EQ(testing::read_file(rig.dir.file("fluvert.ini")), "[phases]\nenabled = off\n");
  // Off: the take-off runs as it always did.
  ticks(60, 1);
  EXPECT_EQ(s.Klapan_status, "1");
}

}  // namespace
}  // namespace fluvert
