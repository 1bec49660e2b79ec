// The tally of a run for its summary: how long the take-off valve stood
// open and how often it opened between "Старт системы" and the stop, and
// the stops by reason since the program started. Kept after every event
// from the state as it stands, so no procedure needs to report to it.
#pragma once

#include <map>
#include <string>

namespace fluvert {

class Core;

struct RunTally {
  bool running = false;
  bool valve_open = false;
  long long last_ms = 0;
  long long valve_open_ms = 0;
  int valve_cycles = 0;
  std::map<std::string, int> stops;  // by reason, since the program started
};

// After every event. At a stop the summary of the run goes to the journal
// and stays in the core for the snapshot until the next start.
void tally_run(Core& c);

// "Итог прогона: 1 ч 06 мин, клапан открыт 86 % времени, открытий клапана
// 135; остановки: Перегрев холодильника 1".
std::string run_summary_text(const RunTally& t, long long run_ms);

}  // namespace fluvert
