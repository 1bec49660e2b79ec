// What the temperature chart adds to every control tick: the sample call
// with the chart shown over an hour or a whole run of 10 hours (at one tick
// every 2 s), and with the chart closed. Runs Qt offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <clocale>
#include <cmath>
#include <string>

#include "state/core.h"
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

// A core whose rows move a little on every tick, as a running column's do.
class Column {
 public:
  Column() : core_(seams()) {
    for (int k = 3; k <= 4; ++k) set_row_enabled(core_.s, k, true);
  }
  const fluvert::Core& tick(long long n) {
    for (int k = 1; k <= 4; ++k)
      core_.s.T(k).text = std::to_string(20 + 15 * k + std::sin(0.01 * n + k));
    core_.s.Klapan_status = n % 3 ? "1" : "0";
    return core_;
  }

 private:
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

const QDateTime kStart(QDate(2024, 5, 1), QTime(9, 0));

void sample_with(benchmark::State& state, bool shown, ChartRange range) {
  Column column;
  fluvert::window::ChartWindow chart;
  chart.resize(900, 560);
  chart.set_range(range);
  long long n = 0;
  for (; n < state.range(0); ++n)
    chart.sample(fluvert::make_status(column.tick(n)), kStart.addMSecs(n * kTickMs));
  if (shown) chart.show();
  for (auto _ : state) {
    chart.sample(fluvert::make_status(column.tick(n)), kStart.addMSecs(n * kTickMs));
    ++n;
  }
}

void BM_SampleShownLastHour(benchmark::State& state) { sample_with(state, true, ChartRange::Hour); }
void BM_SampleShownWholeRun(benchmark::State& state) {
  sample_with(state, true, ChartRange::WholeRun);
}
void BM_SampleClosed(benchmark::State& state) { sample_with(state, false, ChartRange::Hour); }

// 1800 ticks are an hour, 18000 ten hours.
BENCHMARK(BM_SampleShownLastHour)->Arg(1800)->Arg(18000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleShownWholeRun)->Arg(1800)->Arg(18000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleClosed)->Arg(18000)->Unit(benchmark::kMicrosecond);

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
