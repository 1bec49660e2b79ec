#include "settings/settings_file.h"

#include "settings/settings_io.h"
#include "settings/settings_lines.h"
#include "settings/text_encoding.h"
#include "settings/texts.h"
#include "state/errors.h"

namespace fluvert {

namespace {

void show_temperature_panel(ControlState& s) {
  s.F(1).visible = false;
  s.F(2).visible = false;
  s.F(5).visible = false;
  s.F(4).visible = true;
  s.file_enabled = true;
  s.Tune_enabled = true;
  s.Work_enabled = true;
  s.width_twips = kTemperatureWidthTwips;
  s.height_twips = kTemperatureHeightTwips;
}

}  // namespace

bool try_apply_settings(Core& c) {
  show_temperature_panel(c.s);
  // The load routine or the re-read is applying the file: a change handler
  // that applies from inside must leave it as it is.
  if (c.settings_file_reading) return false;

  namespace t = settings_texts;
  const std::string bytes = to_system_code_page(settings_file_text(c.s));
  if (!settings_writer()(c.settings_path, bytes)) {
    // The settings are in force but would be lost with the next start.
    c.s.News = capped_message(t::kNotSaved + c.settings_path) + kCrLf + t::kNotSavedHint;
    c.note("settings not saved", c.s.News);
    return false;
  }
  c.s.News = t::kSaved;
  c.note("settings applied", t::kSaved);
  return true;
}

void apply_settings(Core& c) { try_apply_settings(c); }

}  // namespace fluvert
