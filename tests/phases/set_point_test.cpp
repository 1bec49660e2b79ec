// The learned threshold's rounding, the pressure correction and its
// hysteresis, and the [phases] section read and written back.
#include "phases/set_point.h"

#include <gtest/gtest.h>

#include <string>

#include "phases/phase_config.h"
#include "settings/ini_file.h"
#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

TEST(LearnedThreshold, NearestTenthWithAnExactHalfGoingDown) {
  const struct {
    const char* name;
    double learned_c;
    int delta;
    int tenths;
  } rows[] = {
      {"below the half", 78.43, 10, 785},  // 78.53
      {"exact half", 78.45, 10, 785},      // 78.55: down, on the product's side
      {"above the half", 78.46, 10, 786},  // 78.56
      {"on a tenth", 78.40, 10, 785},      // 78.50
      {"no delta", 78.44, 0, 784},         // 78.44
      {"noisy mean", 78.4349, 10, 785},    // read to hundredths first: 78.43
      {"large delta", 77.98, 55, 785},     // 78.53
  };
  for (const auto& r : rows)
    EXPECT_EQ(learned_threshold_tenths(r.learned_c, r.delta), r.tenths) << r.name;
}

TEST(PressureCorrection, FollowsTheBoilingPointWithinItsBound) {
  EXPECT_NEAR(ethanol_boiling_c(980), 77.46, 0.005);
  EXPECT_NEAR(ethanol_boiling_c(1013.25), 78.30, 0.005);
  EXPECT_NEAR(ethanol_boiling_c(1050), 79.21, 0.005);
  EXPECT_NEAR(pressure_correction_c(993, 1013, 1.5), -0.50, 0.01);
  EXPECT_NEAR(pressure_correction_c(1033, 1013, 1.5), 0.49, 0.01);
  EXPECT_DOUBLE_EQ(pressure_correction_c(900, 1013, 1.5), -1.5);
  EXPECT_DOUBLE_EQ(pressure_correction_c(1100, 1013, 0.5), 0.5);
}

TEST(PressureCorrection, MovesAWholeTenthOnlyPastTheHysteresis) {
  const struct {
    double target_tenths;
    int applied;
    bool moves;
  } rows[] = {{785.3, 785, false},  {784.5, 785, false}, {784.26, 785, false}, {784.25, 785, true},
              {785.74, 785, false}, {785.75, 785, true}, {783.0, 785, true}};
  for (const auto& r : rows)
    EXPECT_EQ(moves_threshold(r.target_tenths, r.applied), r.moves) << r.target_tenths;
}

TEST(PhaseSettings, AreReadCheckedAndTheMarkIsWrittenBack) {
  const IniFile ini = IniFile::parse(
      "[mqtt]\nhost = h\n[phases]\nenabled = on\nhold_minutes = 30\nband = 0.08\ndelta = 0.15\n",
      "fluvert.ini");
  const PhaseSettings s = read_phase_settings(ini, "fluvert.ini");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.hold_minutes, 30);
  EXPECT_EQ(s.band_hundredths, 8);
  EXPECT_EQ(s.delta_hundredths, 15);
  EXPECT_EQ(s.stall_minutes, PhaseSettings{}.stall_minutes);

  const struct {
    const char* line;
    const char* names;
  } bad[] = {{"enabled = maybe", "enabled"},
             {"hold_minutes = 0", "hold_minutes"},
             {"hold_minutes = 2.5", "hold_minutes"},
             {"delta = 3", "delta"},
             {"band = x", "band"},
             {"heat_until = 120", "heat_until"}};
  for (const auto& b : bad) {
    try {
      read_phase_settings(IniFile::parse(std::string("[phases]\n") + b.line + "\n", "f.ini"),
                          "f.ini");
      ADD_FAILURE() << b.line;
    } catch (const ControlError& e) {
      EXPECT_NE(std::string(e.what()).find(b.names), std::string::npos) << e.what();
    }
  }
}

TEST(IniValue, ReplacesTheKeyOrAddsItKeepingEveryOtherLine) {
  const struct {
    const char* name;
    const char* before;
    const char* after;
  } rows[] = {
      {"replaced", "# mine\n[phases]\nenabled = off ; was\nhold_minutes = 5\n",
       "# mine\n[phases]\nenabled = on\nhold_minutes = 5\n"},
      {"added to its section", "[phases]\nhold_minutes = 5\n\n[mqtt]\nhost = h\n",
       "[phases]\nhold_minutes = 5\nenabled = on\n\n[mqtt]\nhost = h\n"},
      {"section added", "[mqtt]\nhost = h\n", "[mqtt]\nhost = h\n\n[phases]\nenabled = on\n"},
      {"empty file", "", "[phases]\nenabled = on\n"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(with_ini_value(r.before, "phases", "enabled", "on"), r.after) << r.name;

  testing::TempDir dir;
  const std::string path = dir.file("fluvert.ini");
  set_ini_value(path, "phases", "enabled", "on");
  set_ini_value(path, "phases", "enabled", "off");
  EXPECT_EQ(testing::read_file(path), "[phases]\nenabled = off\n");
  EXPECT_FALSE(read_phase_settings(IniFile::read(path), path).enabled);
  EXPECT_THROW(set_ini_value(dir.file("no/such/folder.ini"), "phases", "enabled", "on"),
               ControlError);
}

}  // namespace
}  // namespace fluvert
