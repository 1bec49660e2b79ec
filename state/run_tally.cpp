#include "state/run_tally.h"

#include <cmath>
#include <cstdio>

#include "state/core.h"

namespace fluvert {

std::string run_summary_text(const RunTally& t, long long run_ms) {
  const long long min = run_ms / 60'000;
  const long long share = run_ms > 0 ? std::llround(100.0 * t.valve_open_ms / run_ms) : 0;
  char head[160];
  std::snprintf(head, sizeof head,
                "Итог прогона: %lld ч %02lld мин, клапан открыт %lld %% времени, "
                "открытий клапана %d",
                min / 60, min % 60, share, t.valve_cycles);
  std::string text = head;
  if (!t.stops.empty()) {
    text += "; остановки:";
    bool first = true;
    for (const auto& [reason, n] : t.stops) {
      std::string one_line;
      for (char ch : reason) {
        if (ch == '\r') continue;
        one_line += ch == '\n' ? ' ' : ch;
      }
      text += (first ? " " : ", ") + one_line + " " + std::to_string(n);
      first = false;
    }
  }
  return text;
}

void tally_run(Core& c) {
  RunTally& t = c.tally;
  const long long now = c.now_ms();
  const bool running = c.s.Timer1.enabled();
  const bool open = c.s.Klapan_status == "1";
  if (running && !t.running) {
    t.valve_open_ms = 0;
    t.valve_cycles = 0;
    c.run_summary.clear();
  } else if (t.running && t.valve_open) {
    t.valve_open_ms += now - t.last_ms;
  }
  if (running && open && (!t.valve_open || !t.running)) ++t.valve_cycles;
  if (t.running && !running) {
    ++t.stops[c.s.stop_reason];
    const long long end = c.stopped_at_ms >= c.run_started_ms ? c.stopped_at_ms : now;
    const long long run_ms = c.run_started_ms >= 0 ? end - c.run_started_ms : 0;
    c.run_summary = run_summary_text(t, run_ms);
    c.note("run summary", c.run_summary);
  }
  t.running = running;
  t.valve_open = open;
  t.last_ms = now;
}

}  // namespace fluvert
