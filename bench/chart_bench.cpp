// What the temperature chart adds to every control tick, painting included:
// the sample call followed by the paint it asks for, with the chart shown
// over the last 10 minutes, the last hour or the whole run, after a run of
// 10 minutes, an hour and 10 hours (one tick every 2 s), and with the chart
// closed. Also the cost of drawing the whole picture anew, which only a new
// span, scale or size asks for. Runs Qt offscreen.
//
//   build/chart_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <clocale>
#include <cmath>
#include <string>

#include "state/core.h"
#include "state/status.h"
#include "window/chart_window.h"

namespace {

using fluvert::window::ChartRange;

struct NoTimers : fluvert::TimerHost {
  long long now_ms() const override { return 0; }
  void restart(fluvert::Timer&) override {}
  void stop(fluvert::Timer&) override {}
};
struct NoOperator : fluvert::Operator {
  void message(const std::string&) override {}
  void keep_on_top() override {}
};
struct NoStarter : fluvert::ProcessStarter {
  void start(const std::string&) override {}
};

constexpr long long kTickMs = 2000;

// A core whose rows move as a running column's do: the packing held within a
// few tenths of its threshold, the condenser beside it, the tank climbing
// slowly, the cooler swinging; the valve switching every few ticks.
class Column {
 public:
  Column() : core_(seams()) {
    for (int k = 3; k <= 4; ++k) set_row_enabled(core_.s, k, true);
  }
  const fluvert::Core& tick(long long n) {
    const double t = static_cast<double>(n);
    set(1, 78.9 + 0.15 * std::sin(0.05 * t));
    set(2, 78.7 + 0.2 * std::sin(0.11 * t));
    set(3, 85 + 10 * t / 18000);
    set(4, 27 + 3 * std::sin(0.02 * t));
    core_.s.Klapan_status = n % 5 < 2 ? "1" : "0";
    return core_;
  }

 private:
  void set(int k, double v) { core_.s.T(k).text = std::to_string(v).substr(0, 5); }
  fluvert::Seams seams() {
    fluvert::Seams s;
    s.timers = &timers_;
    s.op = &op_;
    s.starter = &starter_;
    return s;
  }
  NoTimers timers_;
  NoOperator op_;
  NoStarter starter_;
  fluvert::Core core_;
};

const QDateTime kStart(QDate(2024, 5, 1), QTime(8, 0));

// The chart with `ticks` of a run behind it, shown when asked.
struct Chart {
  Chart(long long ticks, ChartRange range, bool shown) {
    window.resize(900, 560);
    window.set_range(range);
    window.run_started();
    for (; n < ticks; ++n) tick();
    if (shown) {
      window.show();
      QCoreApplication::processEvents();
    }
  }
  void tick() {
    window.sample(fluvert::make_status(column.tick(n)), kStart.addMSecs(n * kTickMs));
    ++n;
  }
  Column column;
  fluvert::window::ChartWindow window;
  long long n = 0;
};

void tick_with(benchmark::State& state, bool shown) {
  Chart chart(state.range(1), static_cast<ChartRange>(state.range(0)), shown);
  const int full_before = chart.window.plot().full_draws();
  for (auto _ : state) {
    chart.tick();
    // The paint the tick asked for, as the event loop would deliver it.
    QCoreApplication::processEvents();
  }
  state.counters["full_draws"] = chart.window.plot().full_draws() - full_before;
}

void BM_TickShown(benchmark::State& state) { tick_with(state, true); }
void BM_TickClosed(benchmark::State& state) { tick_with(state, false); }

void BM_DrawWhole(benchmark::State& state) {
  Chart chart(state.range(1), static_cast<ChartRange>(state.range(0)), true);
  const auto scale = fluvert::window::ChartScale::FollowReadings;
  for (auto _ : state) {
    chart.window.set_scale(scale);
    QCoreApplication::processEvents();
  }
}

// Range 0: 10 minutes, 1: the last hour, 2: the whole run. 300 ticks are
// 10 minutes, 1800 an hour, 18000 ten hours.
void runs(benchmark::internal::Benchmark* b) {
  for (int range : {0, 1, 2})
    for (int ticks : {300, 1800, 18000}) b->Args({range, ticks});
  b->ArgNames({"range", "ticks"});
}

BENCHMARK(BM_TickShown)->Apply(runs)->Unit(benchmark::kMicrosecond)->Iterations(900);
BENCHMARK(BM_TickClosed)
    ->Args({1, 18000})
    ->ArgNames({"range", "ticks"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(900);
BENCHMARK(BM_DrawWhole)
    ->Args({1, 1800})
    ->Args({2, 18000})
    ->ArgNames({"range", "ticks"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
