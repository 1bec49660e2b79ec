// What the core costs per control tick with nothing but itself around it: a
// running column in PWM take-off at Interval 2, the log growing by a line a
// second, the run journal written and the status snapshot taken after every
// event, as the program does with its window closed. One iteration is one
// tick period of the virtual clock: the tick and the two valve edges of its
// PWM cycle.
//
//   build/core_tick_bench
//   valgrind --tool=callgrind build/core_tick_bench --benchmark_min_time=0.05
//   valgrind --tool=callgrind build/core_tick_bench --benchmark_filter=iterations
//
// Under callgrind a tick's cost is the inclusive cost of two calls of
// VirtualClock::advance, a second of the virtual clock each; the second
// form runs 200 ticks and the same events in every build.
#include <benchmark/benchmark.h>

#include <string>

#include "control/mode.h"
#include "control/start_button.h"
#include "settings/journal.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "sim/tempkeeper_log.h"
#include "state/plugins.h"
#include "state/publish.h"
#include "tests/support/fakes.h"

namespace {

using namespace fluvert;

constexpr long long kTickMs = 2000;
constexpr long long kClockStartS = 9 * 3600;

std::size_t journal_lines(const Journal& journal) { return journal.read_day(2024, 5, 1).size(); }

// Takes every snapshot, as the window does with the chart closed.
struct Snapshots : StatusObserver {
  std::string observer_name() const override { return "window"; }
  void status_changed(const Status& st) override { benchmark::DoNotOptimize(st.sequence); }
};

void BM_PwmTick(benchmark::State& state) {
  testing::Rig rig;
  Core& c = rig.c();
  ControlState& s = rig.s();
  const std::string log_path = rig.dir.file("keeper.log");
  sim::LogAppender log(log_path);
  s.LogPath(1) = log_path;
  s.ps(1) = s.pf(2) = s.ss(3) = s.lu(4) = s.ld(5) = s.zm(6) = s.puls(7) = true;
  s.kub(3) = s.kul(4) = true;
  s.opstop(1) = s.opstop(3) = false;
  s.opstop(2) = true;  // governed by the packing
  s.V(2).set(787);
  s.V(3).set(950);
  s.V(4).set(450);
  s.V(5).set(300);
  apply_settings(c);

  Journal journal(c, [] { return LocalDateTime{2024, 5, 1, 9, 0, 0}; });
  c.events = &journal;
  rig.clock.dispatch = [&](Timer& t) { run_event(c, [&t] { t.fire(); }); };

  Snapshots window;
  c.add_observer(&window);

  long long second = 0;
  std::string error;
  // The packing on either side of its threshold by turns, a tick each: the
  // take-off rate changes on every tick, as it does in a regulated run.
  const auto sample = [&] {
    const double packing = second / 2 % 2 ? 78.75 : 78.65;
    const sim::Temperatures t{78.9, packing, 85.0, 27.0, 20.0};
    return log.append(sim::log_line(kClockStartS + second++, t), error);
  };
  if (!sample()) {
    state.SkipWithError(error.c_str());
    return;
  }

  run_event(c, [&] { load_settings(c); });
  run_event(c, [&] { SHIM_click(c); });
  run_event(c, [&] { Start_sys_button_click(c); });
  for (auto _ : state) {
    for (long long ms = 0; ms < kTickMs; ms += 1000) {
      sample();
      rig.clock.advance(1000);
    }
  }
  state.counters["running"] = s.Timer1.enabled() ? 1 : 0;
  state.counters["lines"] = benchmark::Counter(static_cast<double>(journal_lines(journal)),
                                               benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(rig.trace.rows.size()),
                                               benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PwmTick)->Unit(benchmark::kMicrosecond);
// A fixed number of ticks, so two builds counted under callgrind ran the same
// events: --benchmark_filter=iterations
BENCHMARK(BM_PwmTick)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
