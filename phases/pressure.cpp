#include "phases/pressure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "phases/set_point.h"
#include "phases/texts.h"
#include "state/status.h"

namespace fluvert {

namespace {

using namespace phases_text;

constexpr double kMinuteMs = 60000;

std::string hpa(const Core& c, double v) { return decimal_figure(c, v, 1) + " гПа"; }

// What is wrong with a reading, or empty when it can be used.
std::string fault_of(const Core& c, const PressureReading& r) {
  const RunPhases& p = c.phases;
  if (!r.ok) return r.error.empty() ? "нет показаний" : r.error;
  if (!std::isfinite(r.hpa) || r.hpa < kLowestHpa || r.hpa > kHighestHpa)
    return "показание " + hpa(c, r.hpa) + " вне 800..1100 гПа";
  if (!p.pressure_known) return {};
  // Weather moves a few hPa in hours; a reading held for minutes may move
  // by as much as its minutes allow.
  const double minutes = std::max(1.0, (c.now_ms() - p.pressure_ms) / kMinuteMs);
  if (std::abs(r.hpa - p.pressure_hpa) > p.settings.max_step_hpa * minutes)
    return "скачок давления с " + hpa(c, p.pressure_hpa) + " до " + hpa(c, r.hpa);
  return {};
}

void stop_correction(Core& c, const std::string& why) {
  RunPhases& p = c.phases;
  if (!p.barometer_fault.empty()) return;
  p.barometer_fault = why;
  p.correction_stopped = true;
  // Before anything is learned there is no correction to stop, only a
  // barometer to look at.
  const bool learned = p.rows[0].learned || p.rows[1].learned;
  const std::string text =
      kBarometer + c.barometer->source_name() + ": " + why + (learned ? kCorrectionStopped : "");
  c.held_news.push_back(text);
  c.note("barometer", text);
}

void correct(Core& c) {
  RunPhases& p = c.phases;
  const double corr =
      pressure_correction_c(p.pressure_hpa, p.base_pressure_hpa, p.settings.bound_c);
  p.correction_c = corr;
  for (int row = 1; row <= 2; ++row) {
    RowTrack& r = p.rows[row - 1];
    if (!r.learned) continue;
    const int now_tenths = c.s.V(row).value();
    if (now_tenths != r.applied_tenths) {
      // The operator moved the threshold: his value is the new base.
      r.base_c = now_tenths / 10.0 - corr;
      r.applied_tenths = now_tenths;
      c.note("learned set point", kOperatorThreshold + std::string(kRowNames[row - 1]) + " " +
                                      decimal_figure(c, now_tenths / 10.0, 1) + " °C");
      continue;
    }
    const double target = r.base_c + corr;
    if (!moves_threshold(target * 10, r.applied_tenths)) continue;
    if (!c.s.V(row).set(nearest_tenths(target))) continue;
    r.applied_tenths = c.s.V(row).value();
    c.note("pressure correction", kCorrection + std::string(kRowNames[row - 1]) + " порог " +
                                      decimal_figure(c, r.applied_tenths / 10.0, 1) +
                                      " °C, давление " + hpa(c, p.pressure_hpa) + ", поправка " +
                                      decimal_figure(c, corr, 2) + " °C");
  }
}

}  // namespace

void pressure_step(Core& c) {
  RunPhases& p = c.phases;
  const PressureReading r = c.barometer->read(c.now_ms());
  const std::string fault = fault_of(c, r);
  if (!fault.empty()) {
    stop_correction(c, fault);
    return;
  }
  p.pressure_known = true;
  p.pressure_hpa = r.hpa;
  p.pressure_ms = c.now_ms();
  if (p.base_pressure_known && !p.correction_stopped) correct(c);
}

}  // namespace fluvert
