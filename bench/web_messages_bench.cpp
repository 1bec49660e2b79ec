// What the web page's message costs the web thread after every event: the
// snapshot of a running column with every row in use, a chart point and a
// few lines of News, as the page's status message, and as its frame.
#include <benchmark/benchmark.h>

#include "frontends/web/messages.h"

namespace {

using namespace fluvert;

Status running_column() {
  Status s;
  s.sequence = 12'345;
  s.now_ms = 3'600'000;
  s.running = true;
  s.run_started_ms = 10'000;
  s.run_elapsed_ms = 3'590'000;
  s.mode = TakeoffMode::Pwm;
  s.valve_known = true;
  s.log_time = "12:34:56";
  s.reading_age_ms = 1200;
  const char* names[] = {"Дефлегм", "Насадка", "Куб", "Выход"};
  for (int k = 0; k < 4; ++k) {
    RowStatus& r = s.rows[k];
    r.row = k + 1;
    r.name = names[k];
    r.in_use = true;
    r.reading = "78.65";
    r.value_c = 78.65;
    r.threshold_c = 78.4;
    r.above_threshold = true;
  }
  s.rows[3].cooling_threshold_c = 30.0;
  s.news = "Клапан открыт\r\nДефлегматор 78.65\r\nНасадка 78.65";
  s.controls.valve_command = "auto";
  s.controls.pwm_rate_percent = 42.5;
  return s;
}

web::ChartPoint point() {
  web::ChartPoint p;
  p.wall_ms = 1'700'000'000'000LL;
  p.value = {78.65, 78.7, 92.1, 25.3};
  p.threshold = {78.4, 78.5, 99.0, 40.0};
  p.cooling = 30.0;
  p.running = true;
  return p;
}

void BM_StatusMessage(benchmark::State& state) {
  const Status s = running_column();
  const auto p = point();
  for (auto _ : state) {
    auto m = web::status_message(s, 1'700'000'000'000LL, p, std::nullopt);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_StatusMessage);

void BM_StatusFrame(benchmark::State& state) {
  const Status s = running_column();
  const auto p = point();
  for (auto _ : state) {
    auto f =
        web::websocket_text_frame(web::status_message(s, 1'700'000'000'000LL, p, std::nullopt));
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_StatusFrame);

}  // namespace

BENCHMARK_MAIN();
