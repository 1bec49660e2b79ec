// The run signal read back from the port trace, as an outside watchdog relay
// sees it: one pulse every tick while the controller runs, none once the
// system has stopped, none while a tick hangs in a modal box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/start_button.h"
#include "port/start_stop.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

constexpr int kRunBit = 6;  // puls(7): register element 6, connector pin 8
constexpr long long kTickMs = 2000;
constexpr long long kPulseMs = 1000;
// A retriggerable relay set to drop after 5 s without a pulse: two and a
// half ticks.
constexpr long long kRelayWindowMs = 5000;

const char* const kCoolLine = "12:00:01    70.00     60.00     25.00     30.10     21.00\r\n";
const char* const kHotLine = "12:00:02    99.50     60.00     25.00     30.10     21.00\r\n";

// The moments the run-signal pin rose and fell in the trace.
struct Edges {
  std::vector<long long> rises, falls;
};

Edges run_signal_edges(const testing::RecordingTrace& trace) {
  Edges e;
  bool high = false;
  for (const auto& row : trace.rows) {
    const bool now = (row.byte >> kRunBit) & 1;
    if (now != high) (now ? e.rises : e.falls).push_back(row.ms);
    high = now;
  }
  return e;
}

std::vector<long long> every_tick(long long from, long long to) {
  std::vector<long long> t;
  for (long long ms = from; ms <= to; ms += kTickMs) t.push_back(ms);
  return t;
}

// Runs the clock event by event: a handler may itself let time pass (the
// operator reading a modal box), and the clock never goes back.
void run_until(testing::Rig& rig, long long ms) {
  while (rig.clock.fire_next(ms)) {
  }
  if (rig.clock.now() < ms) rig.clock.advance(ms - rig.clock.now());
}

TEST(RunSignal, PulsesEveryTickAndFallsSilentWhenATickHangsOrTheSystemStops) {
  testing::Rig rig;
  auto& s = rig.s();
  s.LogPath(1) = rig.dir.file("keeper.log");
  testing::write_file(s.LogPath(1), kCoolLine);
  s.puls(7) = true;
  s.Ch_pulse.set(1);
  s.pulse_time = "1000";
  s.Ch_log.set(0);  // the log's one line never moves on; the watchdog is not the subject here
  Start_sys_button_click(rig.c());

  run_until(rig, 21000);
  // The port library goes missing: the tick at 22 s opens a modal box that
  // the operator reads for 12 s. Ticks due meanwhile are dropped, the pulse
  // already running ends with its own timer.
  rig.first.available = false;
  bool blocked = false;
  rig.op.during_message = [&] {
    if (blocked) return;
    blocked = true;
    rig.clock.advance(12000);
    rig.first.available = true;
  };
  run_until(rig, 45000);
  ASSERT_TRUE(blocked);
  // The condenser passes the emergency limit: the tick at 46 s stops.
  testing::write_file(s.LogPath(1), kHotLine);
  run_until(rig, 80000);
  ASSERT_FALSE(s.Timer1.enabled());

  const Edges e = run_signal_edges(rig.trace);
  std::vector<long long> rises = every_tick(2000, 22000);
  for (long long ms : every_tick(36000, 46000)) rises.push_back(ms);
  EXPECT_EQ(e.rises, rises);
  std::vector<long long> falls;
  for (long long ms : rises) falls.push_back(ms + kPulseMs);
  EXPECT_EQ(e.falls, falls);
  // The hang leaves a gap the relay notices; after the stop it stays low.
  EXPECT_GT(36000 - 22000, kRelayWindowMs);
  EXPECT_EQ((rig.trace.rows.back().byte >> kRunBit) & 1, 0);
}

}  // namespace
}  // namespace fluvert
