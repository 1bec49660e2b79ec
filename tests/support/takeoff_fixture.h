// A loaded core with the take-off valve on pins 2 (open) and 3 (close), rows
// 3 and 4 out of use, automatic valve command: the state a take-off block
// meets after the start-up.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "settings/load.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {

class TakeoffTest : public ::testing::Test {
 protected:
  explicit TakeoffTest(char decimal = '.') : rig(decimal), c(rig.c()), s(rig.s()) {
    s.ps(1) = true;
    s.pf(2) = true;
    load_settings(c);
  }

  // Defaults: V(1) 880 and V(2) 770 under target 3.
  void temps(const char* t1, const char* t2) {
    s.T(1).text = t1;
    s.T(2).text = t2;
  }
  void above() { temps("90", "70"); }
  void below() { temps("80", "70"); }
  void steady() { temps("88", "70"); }

  bool valve_open() const { return s.Klapan_status == "1" && s.pin(0) == "1" && s.pin(1) == "0"; }
  bool valve_closed() const { return s.Klapan_status == "0" && s.pin(0) == "0" && s.pin(1) == "1"; }

  // A running system whose control tick does not come during the test: the
  // blocks are called by hand, the one-shot timers run on the clock.
  void system_running() {
    s.Timer1.set_interval(0);
    s.Timer1.set_enabled(true);
  }

  // Line n (from 1) of the settings file.
  std::string settings_line(int n) const {
    std::istringstream in(read_file(c.settings_path));
    std::string line;
    for (int i = 0; i < n && std::getline(in, line); ++i) {
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  Rig rig;
  Core& c;
  ControlState& s;
};

}  // namespace fluvert::testing
