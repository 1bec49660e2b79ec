// The run's summary: the valve's time open and its openings between the
// start and the stop, the stops by reason, in the snapshot and the journal.
#include "state/run_tally.h"

#include <gtest/gtest.h>

#include "control/start_button.h"
#include "port/start_stop.h"
#include "port/switching.h"
#include "state/publish.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

TEST(RunTally, TheValveTimeOpenItsOpeningsAndTheStopsGoIntoTheSummary) {
  testing::Rig rig;
  Core& c = rig.c();
  testing::RecordingEvents events;
  c.events = &events;
  run_event(c, [&] { Start_sys_button_click(c); });
  // The ticks are not the point here (without a log the watchdog would
  // stop the run): the system runs, its timer is taken off the clock.
  rig.clock.stop(c.s.Timer1);
  // 90 minutes: open 20, closed 10, three times.
  for (int i = 0; i < 3; ++i) {
    run_event(c, [&] { vkl(c); });
    rig.clock.advance(20 * 60'000);
    run_event(c, [&] { otkl(c); });
    rig.clock.advance(10 * 60'000);
  }
  run_event(c, [&] {
    c.s.stop_reason = "Перегрев холодильника";
    system_stop(c);
  });
  const std::string want =
      "Итог прогона: 1 ч 30 мин, клапан открыт 67 % времени, открытий клапана 3; "
      "остановки: Перегрев холодильника 1";
  EXPECT_EQ(make_status(c).run_summary, want);
  ASSERT_FALSE(events.events.empty());
  EXPECT_EQ(events.events.back(), (testing::RecordingEvents::Event{"run summary", want}));
  // The next start begins a new tally and clears the summary.
  run_event(c, [&] { Start_sys_button_click(c); });
  rig.clock.stop(c.s.Timer1);
  EXPECT_EQ(make_status(c).run_summary, "");
  rig.clock.advance(60'000);
  run_event(c, [&] { Stop_sys_button_click(c); });
  EXPECT_EQ(make_status(c).run_summary,
            "Итог прогона: 0 ч 01 мин, клапан открыт 0 % времени, открытий клапана 0; "
            "остановки: Остановлено пользователем 1, Перегрев холодильника 1");
}

}  // namespace
}  // namespace fluvert
