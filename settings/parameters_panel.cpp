#include "settings/parameters_panel.h"

#include "settings/line_report.h"
#include "settings/settings_file.h"
#include "settings/settings_lines.h"
#include "state/news.h"

namespace fluvert {

namespace {

const char* const kPulseLabel = "Длина импульса охлаждения, млс";
const char* const kDefaultPulse = "1000";

bool pulse_fits(const std::string& text) {
  const double ms = round_half_even(leading_number(text));
  return ms >= 1 && ms <= Timer::kMaxIntervalMs;
}

}  // namespace

std::string tenths_text(const Core& c, int tenths) { return c.text(tenths / 10.0); }

std::string keep_cooling_pulse(Core& c, const std::string& kept) {
  std::string& pulse = c.s.voda_vkl_def;
  if (pulse_fits(pulse)) return {};
  const std::string refused = pulse;
  pulse = pulse_fits(kept) ? kept : kDefaultPulse;
  const std::string message = std::string(kPulseLabel) + ": \"" + refused +
                              "\" не принято (допустимо от 1 до 65535 мс), остаётся " + pulse;
  c.note("setting refused", message);
  return message;
}

void set_tick_interval(Core& c) {
  // 60 s x 1000 is 60000 ms: formed in 64 bits, inside the timer's 65535.
  c.s.Timer1.set_interval(static_cast<long long>(c.s.Interval.value()) * 1000);
}

bool settings_loaded_active(const Core& c) {
  double v = 0;
  return try_locale_number(c.s.settings_loaded, c.fmt, v) && v != 0;
}

void settings_click(Core& c) {
  auto& s = c.s;
  // After a load with a readable file the log-path panel is still visible
  // at the corner; it would cover the top of the parameters panel.
  s.F(1).visible = false;
  s.F(2).visible = false;
  s.F(4).visible = false;
  s.F(5).visible = true;
  s.F(5).top_twips = 0;
  s.F(5).left_twips = 0;
  s.width_twips = kParametersWidthTwips;
  s.height_twips = kParametersHeightTwips;
}

void Def_button_click(Core& c) {
  auto& s = c.s;
  s.time3_def = "2000";
  s.time3 = s.time3_def;
  s.time_error_def = "5";
  s.peregrev_def = "60";
  s.peregrev = s.peregrev_def;
  s.voda_vkl_def = "1000";
  s.voda_vkl = s.voda_vkl_def;
  s.step_up = "1000";
  s.step_d = "4000";
  s.Ch_log.set(1);
  s.lift_up_def = "4";
  s.lift_down_def = "1";
  s.lift_speed = "1000";
  s.net_vodi_def = "60";
  s.net_vodi = s.net_vodi_def;
  s.stab_temp = "0";
  s.hot.set(990);
  s.wait_def = "10";
  s.Ch_pulse.set(1);
  s.pulse_time = "1000";
  s.logger_restarted = "0";
  s.wait_ch.set(1);
}

void OK_set_click(Core& c) {
  // The panel's boxes write their fields as they are typed: a number that is
  // no number goes back to the value in force before it is applied.
  std::vector<std::string> refused = keep_panel_numbers(c);
  // The pulse in force is what a pulse out of range falls back to.
  if (std::string why = keep_cooling_pulse(c, c.s.voda_vkl); !why.empty())
    refused.push_back(std::move(why));
  c.s.peregrev = c.s.peregrev_def;
  c.s.voda_vkl = c.s.voda_vkl_def;
  apply_settings(c);
  note_panel_numbers_in_force(c);
  for (const std::string& why : refused) add_news_line(c, why);
}

std::vector<std::string> keep_panel_numbers(Core& c) {
  std::vector<std::string> refused;
  const std::vector<LineField> table = settings_line_table(c.s);
  for (int k = 1; k <= kSettingsLineCount; ++k) {
    const char* design = panel_number_default(k);
    if (!design) continue;
    std::string& field = *std::get<std::string*>(table[static_cast<std::size_t>(k - 1)]);
    if (!panel_number_refused(k, field, c.fmt)) continue;
    const auto in_force = c.panel_numbers_in_force.find(k);
    const std::string kept = in_force != c.panel_numbers_in_force.end() ? in_force->second : design;
    const std::string message = std::string(panel_number_label(k)) + ": \"" + field +
                                "\" не является числом, остаётся " + kept;
    field = kept;
    c.note("setting refused", message);
    refused.push_back(message);
  }
  return refused;
}

void OK_click(Core& c) { apply_settings(c); }

void V_change(Core& c, int i) {
  if (!settings_loaded_active(c)) return;
  c.s.T2(i).text = tenths_text(c, c.s.V(i).value());
  apply_settings(c);
}

void Interval_change(Core& c) {
  if (!settings_loaded_active(c)) return;
  c.s.Inter = whole_text(c.s.Interval.value());
  set_tick_interval(c);
  apply_settings(c);
}

void hot_change(Core& c) { c.s.hot1 = tenths_text(c, c.s.hot.value()); }

}  // namespace fluvert
