// The run phase and the air pressure as every front end shows them.
#include <cmath>
#include <cstdio>

#include "state/core.h"
#include "state/status.h"

namespace fluvert {

namespace {

std::string figure(const Core& c, double value, int decimals) {
  return decimal_figure(c, value, decimals);
}

std::string minutes(long long ms) { return std::to_string(ms / 60000) + " мин"; }

void fill_phase(PhaseStatus& ph, const Core& c, long long now_ms) {
  const RunPhases& p = c.phases;
  for (int k = 0; k < 2; ++k)
    if (p.rows[k].learned) ph.learned_c[k] = p.rows[k].learned_c;
  const PhaseSettings& set = p.settings;
  ph.elapsed_ms = std::max(0LL, now_ms - p.phase_since_ms);
  switch (p.phase) {
    case RunPhase::Heating:
      ph.id = "heating";
      ph.name = "Разгон";
      ph.waits_for =
          "температуры " + figure(c, set.heat_until_c, 1) + " °C или пока она не перестанет расти";
      break;
    case RunPhase::Settling: {
      ph.id = "settling";
      ph.name = "Работа на себя";
      long long held = -1;
      for (const RowTrack& r : p.rows)
        if (r.window_start_ms >= 0)
          held = held < 0 ? now_ms - r.window_start_ms : std::min(held, now_ms - r.window_start_ms);
      ph.waits_for =
          "температура держится в пределах ±" + figure(c, set.band_hundredths / 100.0, 2) + " °C " +
          std::to_string(set.hold_minutes) + " мин (держится " + minutes(std::max(0LL, held)) + ")";
      break;
    }
    case RunPhase::Takeoff:
      ph.id = "takeoff";
      ph.name = "Отбор";
      break;
    case RunPhase::Off:
      break;
  }
  if (ph.id.empty()) {
    // Phases off, yet a set point learned on the operator's command.
    if (!ph.learned_c[0] && !ph.learned_c[1]) return;
    ph.id = "takeoff";
    ph.name = "Отбор";
  }
  if (ph.waits_for.empty()) {
    ph.text = ph.name + " по выученной температуре";
    const char* names[] = {"Дефлегматор", "Насадка"};
    for (int k = 0; k < 2; ++k)
      if (ph.learned_c[k])
        ph.text += std::string(", ") + names[k] + " " + figure(c, *ph.learned_c[k], 2) + " + " +
                   figure(c, set.delta_hundredths / 100.0, 2) + " °C";
    if (!ph.learned_c[0] && !ph.learned_c[1]) ph.text = ph.name;
  } else {
    ph.text = ph.name + ", " + minutes(ph.elapsed_ms) + ": отбор закрыт до " + ph.waits_for;
  }
}

void fill_pressure(PressureStatus& pr, const Core& c) {
  const RunPhases& p = c.phases;
  if (!c.barometer) return;
  pr.in_use = true;
  pr.source = c.barometer->source_name();
  pr.known = p.pressure_known;
  pr.hpa = p.pressure_hpa;
  pr.correction_c = p.correction_c;
  pr.stopped = p.correction_stopped;
  pr.text = "Давление " + (pr.known ? figure(c, pr.hpa, 1) + " гПа" : std::string("не известно"));
  if (p.base_pressure_known)
    pr.text += ", поправка " + std::string(pr.correction_c > 0 ? "+" : "") +
               figure(c, pr.correction_c, 2) + " °C";
  if (pr.stopped) pr.text += " (поправка остановлена: " + p.barometer_fault + ")";
}

}  // namespace

std::string decimal_figure(const Core& c, double value, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string text = buf;
  for (char& ch : text)
    if (ch == '.') ch = c.fmt.decimal;
  return text;
}

PhaseStatus phase_status(const Core& c, long long now_ms) {
  PhaseStatus ph;
  fill_phase(ph, c, now_ms);
  return ph;
}

void add_phase_status(Status& st, const Core& c) {
  fill_phase(st.phase, c, st.now_ms);
  fill_pressure(st.pressure, c);
}

}  // namespace fluvert
