#include "phases/phases.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "phases/phase_config.h"
#include "phases/pressure.h"
#include "phases/set_point.h"
#include "phases/texts.h"
#include "port/switching.h"
#include "regulation/pwm.h"
#include "regulation/regulation.h"
#include "settings/ini_file.h"
#include "state/errors.h"
#include "state/news.h"
#include "state/status.h"

namespace fluvert {

namespace {

using namespace phases_text;

constexpr long long kMinuteMs = 60000;
// Below this a column top that does not rise is a cold column, not a hot one.
constexpr double kStallFloorC = 40;
constexpr double kRiseC = 0.1;

// The rows the control target governs by, one or both of the first two;
// held in place, as every tick asks for them.
class GoverningRows {
 public:
  explicit GoverningRows(const ControlState& s) {
    switch (control_target(s)) {
      case 1:
        rows_ = {1, 0};
        count_ = 1;
        break;
      case 2:
        rows_ = {2, 0};
        count_ = 1;
        break;
      default:
        rows_ = {1, 2};
        count_ = 2;
    }
  }
  const int* begin() const { return rows_.data(); }
  const int* end() const { return rows_.data() + count_; }

 private:
  std::array<int, 2> rows_{};
  std::size_t count_ = 0;
};

GoverningRows governing_rows(const ControlState& s) { return GoverningRows(s); }

std::string degrees(const Core& c, double v, int decimals) {
  return decimal_figure(c, v, decimals) + " °C";
}

void enter(Core& c, RunPhase phase, const std::string& text) {
  c.phases.phase = phase;
  c.phases.phase_since_ms = c.now_ms();
  c.note("run phase", text);
}

// A new run with the phases on: nothing of the last run is kept.
void begin_phases(Core& c) {
  RunPhases& p = c.phases;
  p.rows = {};
  p.base_pressure_known = false;
  p.correction_c = 0;
  p.correction_stopped = false;
  p.barometer_fault.clear();
  enter(c, RunPhase::Heating, kHeating);
}

void remember_reading(RowTrack& r, double v) {
  for (std::size_t i = r.recent.size() - 1; i > 0; --i) r.recent[i] = r.recent[i - 1];
  r.recent[0] = v;
  if (r.recent_count < static_cast<int>(r.recent.size())) ++r.recent_count;
}

double recent_mean(const RowTrack& r) {
  double sum = 0;
  for (int i = 0; i < r.recent_count; ++i) sum += r.recent[i];
  return r.recent_count > 0 ? sum / r.recent_count : 0;
}

// Heating is over for a row above the set temperature, or hot and no
// longer rising.
bool heated(const PhaseSettings& set, const RowTrack& r, double v, long long now) {
  if (v > set.heat_until_c) return true;
  return v > kStallFloorC && now - r.peak_ms >= set.stall_minutes * kMinuteMs;
}

// The hold window of a row: it starts again whenever the mean of the last
// readings leaves the band around the level it started at, so a single
// noisy reading neither breaks it nor counts as a move.
void hold_window(const PhaseSettings& set, RowTrack& r, double v, long long now) {
  if (r.recent_count < static_cast<int>(r.recent.size())) return;
  const double mean = recent_mean(r);
  if (r.window_start_ms < 0 || std::abs(mean - r.window_ref_c) * 100 > set.band_hundredths) {
    r.window_ref_c = mean;
    r.window_start_ms = now;
    r.window_sum = 0;
    r.window_n = 0;
  }
  r.window_sum += v;
  ++r.window_n;
}

bool held(const PhaseSettings& set, const RowTrack& r, long long now) {
  return r.window_start_ms >= 0 && r.window_n > 0 &&
         now - r.window_start_ms >= set.hold_minutes * kMinuteMs;
}

// Learns a row's stable temperature and sets its threshold through the bar,
// whose change handler runs the apply routine. Returns the journal's words.
std::string learn_row(Core& c, int row, double stable_c) {
  RunPhases& p = c.phases;
  RowTrack& r = p.rows[row - 1];
  const int tenths = learned_threshold_tenths(stable_c, p.settings.delta_hundredths);
  const std::string what =
      std::string(kRowNames[row - 1]) + " " + degrees(c, hundredths(stable_c) / 100.0, 2);
  if (!c.s.V(row).set(tenths)) {
    r.learned = false;
    return kThresholdRefused + what;
  }
  r.learned = true;
  r.learned_c = hundredths(stable_c) / 100.0;
  r.base_c = r.learned_c + p.settings.delta_hundredths / 100.0;
  r.applied_tenths = c.s.V(row).value();
  return what + ", порог " + degrees(c, r.applied_tenths / 10.0, 1);
}

// Learns every governing row from the temperature each gives; the line for
// the journal and News names them, the delta and the pressure.
std::string learn(Core& c, const std::vector<std::pair<int, double>>& stable) {
  RunPhases& p = c.phases;
  std::string text = kLearned;
  for (std::size_t i = 0; i < stable.size(); ++i)
    text += (i ? "; " : "") + learn_row(c, stable[i].first, stable[i].second);
  text += ", дельта " + degrees(c, p.settings.delta_hundredths / 100.0, 2) + ", ";
  p.correction_c = 0;
  // A new learning starts the correction afresh from a reading of the last
  // minute; without one the thresholds stay uncorrected.
  p.base_pressure_known =
      c.barometer && p.pressure_known && c.now_ms() - p.pressure_ms <= kMinuteMs;
  if (p.base_pressure_known) {
    p.base_pressure_hpa = p.pressure_hpa;
    p.correction_stopped = false;
    p.barometer_fault.clear();
    text += "давление " + decimal_figure(c, p.pressure_hpa, 1) + " гПа";
  } else {
    text += kNoPressure;
  }
  c.note("learned set point", text);
  return text;
}

// Holds the take-off: the valve on the mode's safe side (closed; open in
// steam take-off, where it lets the cooling water into the reflux
// condenser), and News says which phase and what it waits for.
void hold_takeoff(Core& c) {
  // The blocks' own timers would open or pulse the valve between ticks (the
  // phases may begin in the middle of a take-off).
  stop_phases(c);
  c.s.Timer3.set_enabled(false);
  c.s.Timer4.set_enabled(false);
  if (c.s.par)
    vkl(c);
  else
    otkl(c);
  c.s.News = phase_status(c, c.now_ms()).text + kCrLf;
}

// The phase machine for one tick; true while it holds the take-off.
bool phase_step(Core& c, const GoverningRows& rows, bool readings) {
  RunPhases& p = c.phases;
  const PhaseSettings& set = p.settings;
  const long long now = c.now_ms();
  if (p.phase == RunPhase::Heating) {
    bool done = readings;
    for (int row : rows) {
      RowTrack& r = p.rows[row - 1];
      const double v = row_value(c.s, row);
      if (v > r.peak_c + kRiseC) {
        r.peak_c = v;
        r.peak_ms = now;
      }
      done = done && heated(set, r, v, now);
    }
    if (done) {
      for (RowTrack& r : p.rows) r.window_start_ms = -1;
      enter(c, RunPhase::Settling, kSettling);
    }
  }
  if (p.phase == RunPhase::Settling) {
    bool done = readings;
    for (int row : rows) {
      RowTrack& r = p.rows[row - 1];
      // A failed reading breaks the hold: it has to be seen whole.
      if (!readings) {
        r.window_start_ms = -1;
        continue;
      }
      hold_window(set, r, row_value(c.s, row), now);
      done = done && held(set, r, now);
    }
    if (done) {
      std::vector<std::pair<int, double>> stable;
      for (int row : rows) {
        const RowTrack& r = p.rows[row - 1];
        stable.push_back({row, r.window_sum / static_cast<double>(r.window_n)});
      }
      c.held_news.push_back(learn(c, stable));
      enter(c, RunPhase::Takeoff, kTakeoff);
    }
  }
  return p.phase == RunPhase::Heating || p.phase == RunPhase::Settling;
}

}  // namespace

bool run_phases_step(Core& c) {
  RunPhases& p = c.phases;
  if (p.settings.enabled && p.seen_start_ms != c.run_started_ms) {
    p.seen_start_ms = c.run_started_ms;
    begin_phases(c);
  }
  const GoverningRows rows = governing_rows(c.s);
  bool readings = true;
  for (int row : rows) {
    const double v = row_value(c.s, row);
    if (row_enabled(c.s, row) && v == 0) readings = false;
    if (readings) remember_reading(p.rows[row - 1], v);
  }
  if (c.barometer) pressure_step(c);
  const bool holding = p.settings.enabled && phase_step(c, rows, readings);
  if (!holding || !c.s.Auto || !readings) return false;
  hold_takeoff(c);
  return true;
}

void remember_click(Core& c) {
  RunPhases& p = c.phases;
  std::vector<std::pair<int, double>> stable;
  for (int row : governing_rows(c.s)) {
    const RowTrack& r = p.rows[row - 1];
    // The hold window's mean is the steadiest figure there is; else the
    // last few readings.
    if (p.phase == RunPhase::Settling && r.window_n > 0)
      stable.push_back({row, r.window_sum / static_cast<double>(r.window_n)});
    else if (r.recent_count > 0 && recent_mean(r) > 0)
      stable.push_back({row, recent_mean(r)});
    else {
      add_news_line(c, std::string(kNoReading) + kRowNames[row - 1]);
      return;
    }
  }
  add_news_line(c, learn(c, stable));
  if (p.phase == RunPhase::Heating || p.phase == RunPhase::Settling)
    enter(c, RunPhase::Takeoff, kTakeoff);
}

void phases_click(Core& c) {
  RunPhases& p = c.phases;
  p.settings.enabled = !p.settings.enabled;
  const char* said = p.settings.enabled ? kPhasesOn : kPhasesOff;
  if (p.settings.enabled && c.s.Timer1.enabled()) {
    p.seen_start_ms = c.run_started_ms;
    begin_phases(c);
    // Held from now on, not from the next tick.
    if (c.s.Auto) hold_takeoff(c);
  } else if (!p.settings.enabled && p.phase != RunPhase::Off) {
    enter(c, RunPhase::Off, said);
  }
  std::string text = said;
  try {
    set_ini_value(phases_ini_path(c), kPhasesSection, "enabled", p.settings.enabled ? "on" : "off");
  } catch (const ControlError& e) {
    // The choice holds for this run; the operator learns it is not kept.
    text += kCrLf + std::string(kNotSaved) + e.what();
  }
  add_news_line(c, text);
  c.note("run phases", text);
}

}  // namespace fluvert
