#include "supervision/safety.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/start_button.h"
#include "port/start_stop.h"
#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

const std::string kStopped = std::string("СИСТЕМА ОСТАНОВЛЕНА") + kCrLf;
const std::string kEmergencyTank = std::string(kEmergencyReason) + kCrLf + "Бак";

struct StopCounter : EventSink {
  void event(const std::string& kind, const std::string&) override {
    stops += kind == "system stop";
  }
  int stops = 0;
};

// All four rows in use, the coil cooling on connector pin 4 (register
// element 2), thresholds at their defaults and every row cool.
class SafetyRig {
 public:
  SafetyRig() {
    auto& s = rig.s();
    for (int k = 1; k <= 4; ++k) {
      set_row_enabled(s, k, true);
      s.T(k).text = "50.0";
    }
    s.zm(3) = true;
    s.peregrev = "60";
    s.net_vodi_def = "60";
    s.net_vodi = "60";
    s.Timer1.set_enabled(true);
    rig.c().events = &stops;
  }
  bool coil_on() const { return rig.core->s.pin(2) == "1"; }
  // True when any port write of the pass carried the coil cooling pin high.
  bool coil_ever_on() const {
    for (const auto& row : rig.trace.rows)
      if (row.byte & 0x04) return true;
    return false;
  }

  testing::Rig rig;
  StopCounter stops;
};

struct SafetyCase {
  const char* name;
  void (*setup)(ControlState&);
  bool stopped;
  std::string reason;  // empty: no stop
  bool coil_on;
  const char* net_vodi;
};

class SafetyTable : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(SafetyTable, OnePass) {
  const SafetyCase& k = GetParam();
  SafetyRig r;
  auto& s = r.rig.s();
  k.setup(s);
  const auto result = safety_checks(r.rig.c());

  EXPECT_EQ(result == SupervisionResult::Stopped, k.stopped);
  EXPECT_EQ(r.coil_ever_on(), k.coil_on);
  EXPECT_EQ(s.net_vodi, k.net_vodi);
  if (k.stopped) {
    EXPECT_EQ(s.stop_reason, k.reason);
    EXPECT_EQ(s.News, kStopped + k.reason);
    EXPECT_FALSE(s.Timer1.enabled());
  } else {
    EXPECT_TRUE(s.Timer1.enabled());
    EXPECT_EQ(r.stops.stops, 0);
  }
}

// Each row names the limit it touches; the order of the checks decides
// which reason wins when several are reached.
const SafetyCase kSafetyCases[] = {
    {"AllCool", [](ControlState&) {}, false, "", false, "60"},
    {"OverheatCountdownRunOut", [](ControlState& s) { s.peregrev = "0"; }, true, kOverheatReason,
     false, "60"},
    {"OverheatCountdownBelowZero", [](ControlState& s) { s.peregrev = "-1"; }, true,
     kOverheatReason, false, "60"},
    {"OverheatCountdownStillRunning", [](ControlState& s) { s.peregrev = "1"; }, false, "", false,
     "60"},
    {"TankAtLimitIsNotAbove", [](ControlState& s) { s.T(3).text = "88.0"; }, false, "", false,
     "60"},
    {"TankAboveLimitStopsBeforeCoil",
     [](ControlState& s) {
       s.T(3).text = "88.1";
       s.T(4).text = "95";
       s.net_vodi = "7";
     },
     true, kTankLimitReason, false, "7"},
    {"TankRowOutOfUseIsNeverAbove",
     [](ControlState& s) {
       set_row_enabled(s, 3, false);
       s.T(3).text = "99";
     },
     false, "", false, "60"},
    {"CoilOnBelowShutOff",
     [](ControlState& s) {
       s.V(5).set(700);
       s.V(4).set(900);
       s.T(4).text = "80";
       s.net_vodi = "3";
     },
     false, "", true, "60"},
    {"CoolerRoleOffNoCoilNoCountdown",
     [](ControlState& s) {
       set_row_enabled(s, 4, false);
       s.T(4).text = "95";
       s.net_vodi = "0";
     },
     false, "", false, "60"},
    {"CoolerAboveShutOffCountsDown",
     [](ControlState& s) {
       s.T(4).text = "88.5";
       s.net_vodi = "2";
     },
     false, "", true, "1"},
    {"CoolerCountdownRunOut",
     [](ControlState& s) {
       s.T(4).text = "88.5";
       s.net_vodi = "0";
     },
     true, kCoolerOverheatReason, true, "0"},
    {"EmptyCountStartsFromDefault",
     [](ControlState& s) {
       s.T(4).text = "88.5";
       s.net_vodi.clear();
       s.net_vodi_def = "2";
     },
     false, "", true, "1"},
    {"EmptyCountWithZeroDefaultStops",
     [](ControlState& s) {
       s.T(4).text = "88.5";
       s.net_vodi.clear();
       s.net_vodi_def = "0";
     },
     true, kCoolerOverheatReason, true, ""},
    {"CoolerStopComesBeforeEmergency",
     [](ControlState& s) {
       s.T(4).text = "99.5";
       s.net_vodi = "0";
     },
     true, kCoolerOverheatReason, true, "0"},
    {"OverheatWinsOverEveryLimit",
     [](ControlState& s) {
       s.peregrev = "0";
       for (int k = 1; k <= 4; ++k) s.T(k).text = "99.5";
     },
     true, kOverheatReason, false, "60"},
    {"EmergencyNamesTheRow", [](ControlState& s) { s.T(2).text = "99.1"; }, true,
     std::string(kEmergencyReason) + kCrLf + "Насадка", false, "60"},
    {"EmergencyAtLimitIsNotAbove", [](ControlState& s) { s.T(1).text = "99.0"; }, false, "", false,
     "60"},
    {"TwoEmergencyRowsNameTheLast",
     [](ControlState& s) {
       s.V(3).set(1000);
       s.T(1).text = "99.5";
       s.T(3).text = "99.5";
     },
     true, kEmergencyTank, false, "60"},
    {"EmergencyIgnoresRowOutOfUse",
     [](ControlState& s) {
       set_row_enabled(s, 1, false);
       s.T(1).text = "99.5";
     },
     false, "", false, "60"},
};

INSTANTIATE_TEST_SUITE_P(Safety, SafetyTable, ::testing::ValuesIn(kSafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the start button and the first real tick: a countdown default of 0
// stops the column at once, whatever the take-off mode.
TEST(Safety, ZeroOverheatDefaultStopsTheFirstTickInEveryMode) {
  const struct {
    const char* mode;
    bool liquid, par, SHIM;
  } modes[] = {
      {"liquid", true, false, false}, {"par", false, true, false}, {"SHIM", false, false, true}};
  for (const auto& m : modes) {
    testing::Rig rig;
    auto& s = rig.s();
    s.LogPath(1) = rig.dir.file("keeper.log");
    testing::write_file(s.LogPath(1),
                        "12:00:01    78.50     66.25     25.00     30.10     21.00\r\n");
    s.liquid = m.liquid;
    s.par = m.par;
    s.SHIM = m.SHIM;
    s.peregrev_def = "0";
    Start_sys_button_click(rig.c());
    rig.clock.advance(2000);
    EXPECT_EQ(s.stop_reason, kOverheatReason) << m.mode;
    EXPECT_FALSE(s.Timer1.enabled()) << m.mode;
  }
}

TEST(Safety, TwoEmergencyRowsStopTwice) {
  SafetyRig r;
  auto& s = r.rig.s();
  s.V(3).set(1000);
  s.T(1).text = "99.5";
  s.T(3).text = "99.5";
  safety_checks(r.rig.c());
  EXPECT_EQ(r.stops.stops, 2);
  EXPECT_TRUE(s.News.ends_with("Бак")) << s.News;
}

// otkl2 runs on every pass, so a coil pin set high by anything else falls.
TEST(Safety, CoolerRoleOffStillSwitchesTheCoilOff) {
  SafetyRig r;
  auto& s = r.rig.s();
  set_row_enabled(s, 4, false);
  s.pin(2) = "1";
  safety_checks(r.rig.c());
  EXPECT_FALSE(r.coil_on());
  ASSERT_FALSE(r.rig.trace.rows.empty());
  EXPECT_EQ(r.rig.trace.rows.back().byte & 0x04, 0);
}

// Cooler above its shut-off limit on every tick marked 'H', below it on 'c':
// the count runs from net_vodi_def down to 0 and the next hot tick stops.
TEST(Safety, CoolerCountdownOverTicks) {
  struct Row {
    const char* ticks;
    int stopped_at;
  };
  const Row rows[] = {
      {"HHH", 3},
      {"HHcHHH", 6},
      {"HHcHH", 0},
  };
  for (const auto& row : rows) {
    SafetyRig r;
    auto& s = r.rig.s();
    s.net_vodi_def = "2";
    s.net_vodi = "2";
    int stopped_at = 0;
    for (int i = 0; row.ticks[i] && !stopped_at; ++i) {
      s.T(4).text = row.ticks[i] == 'H' ? "90" : "20";
      if (safety_checks(r.rig.c()) == SupervisionResult::Stopped) stopped_at = i + 1;
    }
    EXPECT_EQ(stopped_at, row.stopped_at) << row.ticks;
    if (stopped_at) {
      EXPECT_EQ(s.stop_reason, kCoolerOverheatReason) << row.ticks;
    }
  }
}

TEST(Safety, CountdownsUseTheOperatorsDecimalSeparator) {
  testing::Rig rig(',');
  auto& s = rig.s();
  set_row_enabled(s, 4, true);
  s.T(4).text = "90";
  s.net_vodi = "2,5";
  s.peregrev = "0,5";
  EXPECT_EQ(safety_checks(rig.c()), SupervisionResult::Done);
  EXPECT_EQ(s.net_vodi, "1,5");
}

// A count that is no number is taken as not reached: every later check is
// still made on the same pass, the first stop still wins, and the count's
// error stands behind the stop's text. The count starts again from its default.
struct BrokenCountCase {
  const char* name;
  void (*setup)(ControlState&);
  std::string reason;               // empty: no stop
  const char* named;                // the count's text in its error
  const char *peregrev, *net_vodi;  // after the pass
};

class BrokenCount : public ::testing::TestWithParam<BrokenCountCase> {};

TEST_P(BrokenCount, LaterChecksStillStop) {
  const BrokenCountCase& k = GetParam();
  SafetyRig r;
  auto& s = r.rig.s();
  s.peregrev_def = "60";
  s.net_vodi_def = "60";
  k.setup(s);
  const auto result = safety_checks(r.rig.c());

  EXPECT_EQ(result == SupervisionResult::Stopped, !k.reason.empty());
  const std::string error = std::string("\"") + k.named + "\" не является числом";
  if (k.reason.empty()) {
    EXPECT_TRUE(s.Timer1.enabled());
  } else {
    EXPECT_EQ(s.stop_reason, k.reason);
    EXPECT_TRUE(s.News.starts_with(kStopped + k.reason + kCrLf)) << s.News;
  }
  EXPECT_TRUE(s.News.ends_with(error)) << s.News;
  EXPECT_EQ(s.peregrev, k.peregrev);
  EXPECT_EQ(s.net_vodi, k.net_vodi);
}

const BrokenCountCase kBrokenCountCases[] = {
    {"OverheatCountThenTank",
     [](ControlState& s) {
       s.peregrev = "6O";
       s.T(3).text = "88.1";
     },
     kTankLimitReason, "6O", "60", "60"},
    {"OverheatCountThenCooler",
     [](ControlState& s) {
       s.peregrev = "6O";
       s.T(4).text = "90";
       s.net_vodi = "0";
     },
     kCoolerOverheatReason, "6O", "60", "0"},
    {"OverheatCountThenEmergency",
     [](ControlState& s) {
       s.peregrev = "шестьдесят";
       s.T(1).text = "99.9";
     },
     std::string(kEmergencyReason) + kCrLf + "Дефлегм", "шестьдесят", "60", "60"},
    {"OverheatCountAlone", [](ControlState& s) { s.peregrev = ""; }, "", "", "60", "60"},
    {"CoolerCountThenEmergency",
     [](ControlState& s) {
       s.T(4).text = "99.5";
       s.net_vodi = "6O";
     },
     std::string(kEmergencyReason) + kCrLf + "охлаждение", "6O", "60", "60"},
    {"CoolerCountAlone",
     [](ControlState& s) {
       s.T(4).text = "90";
       s.net_vodi = "6O";
     },
     "", "6O", "60", "60"},
    {"CoolerDefaultIsNoNumberEither",
     [](ControlState& s) {
       s.T(4).text = "90";
       s.net_vodi.clear();
       s.net_vodi_def = "5 циклов";
     },
     "", "5 циклов", "60", "5"},
};

INSTANTIATE_TEST_SUITE_P(Safety, BrokenCount, ::testing::ValuesIn(kBrokenCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A broken cooler count still lets the coil cooling be switched, and its own
// stop still comes once the count has run down from its default.
TEST(Safety, BrokenCoolerCountStillEndsInItsStop) {
  SafetyRig r;
  auto& s = r.rig.s();
  s.net_vodi_def = "2";
  s.T(4).text = "90";
  s.net_vodi = "x";
  int passes = 0;
  while (safety_checks(r.rig.c()) == SupervisionResult::Done && passes < 10) ++passes;
  EXPECT_TRUE(r.coil_ever_on());
  EXPECT_EQ(passes, 3);  // the broken pass, then 2 and 1 counted down, then 0 stops
  EXPECT_EQ(s.stop_reason, kCoolerOverheatReason);
}

// Through the tick: a mistyped overheat count with the condenser past the
// emergency limit stops the column on the first tick.
TEST(Safety, MistypedCountDoesNotSilenceTheEmergencyStop) {
  testing::Rig rig;
  auto& s = rig.s();
  s.LogPath(1) = rig.dir.file("keeper.log");
  testing::write_file(s.LogPath(1),
                      "12:00:01    99.90     66.25     25.00     30.10     21.00\r\n");
  s.par = true;
  s.liquid = false;
  Start_sys_button_click(rig.c());
  s.peregrev = "6O";
  rig.clock.advance(2000);
  EXPECT_FALSE(s.Timer1.enabled());
  EXPECT_EQ(s.stop_reason, std::string(kEmergencyReason) + kCrLf + "Дефлегм");
  EXPECT_NE(s.News.find("\"6O\" не является числом"), std::string::npos) << s.News;
}

}  // namespace
}  // namespace fluvert
