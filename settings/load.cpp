#include "settings/load.h"

#include <initializer_list>
#include <string>

#include "port/valve_commands.h"
#include "settings/parameters_panel.h"
#include "settings/refused_file.h"
#include "settings/settings_file.h"
#include "settings/settings_io.h"
#include "settings/settings_lines.h"
#include "settings/text_encoding.h"
#include "settings/texts.h"

namespace fluvert {

namespace {

std::string lines(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) {
    if (!out.empty()) out += kCrLf;
    out += p;
  }
  return out;
}

// Reads the file into the fields or creates it; returns the load report.
std::string read_or_create(Core& c) {
  namespace t = settings_texts;
  std::string bytes;
  switch (read_whole_file(c.settings_path, bytes)) {
    case FileRead::Read: {
      const std::vector<std::string> file_lines =
          split_settings_lines(from_system_code_page(bytes));
      std::string report;
      if (file_lines.size() != static_cast<std::size_t>(kSettingsLineCount)) {
        for (const std::string& line : refuse_settings_file(c, bytes, file_lines.size()))
          report += (report.empty() ? "" : kCrLf) + line;
        return report;
      }
      c.s.settings_loaded = "0";
      report = lines({t::kLoaded, t::kLoadedHint});
      for (const std::string& why : put_settings_lines(c, file_lines)) report += kCrLf + why;
      return report;
    }
    case FileRead::Missing:
      if (try_apply_settings(c)) return lines({t::kNotFound, t::kCreated, t::kCheckAll});
      return lines({t::kNotFound, t::kNotCreated, t::kDefaultsInForce});
    case FileRead::TooLarge:
      // No settings file is that large: it is kept for the operator to look
      // at, and nothing in it is taken.
      return lines({t::kTooLarge, t::kUnchanged});
    case FileRead::Unreadable:
      break;
  }
  // The operator's settings are there but cannot be read at this moment (a
  // lock, the access rights): writing the initial values over them would
  // lose them. The fields keep what they hold.
  return lines({t::kUnreadable, t::kUnchanged});
}

void enable_rows(ControlState& s) {
  set_row_enabled(s, 1, !s.opstop(2));
  set_row_enabled(s, 2, !s.opstop(1));
  set_row_enabled(s, 3, any_checked(s.kub));
  set_row_enabled(s, 4, any_checked(s.kul));
}

}  // namespace

void load_settings(Core& c) {
  auto& s = c.s;
  c.op.keep_on_top();
  s.F(1).top_twips = 0;
  s.F(1).left_twips = 0;
  s.F(4).top_twips = 0;
  s.F(4).left_twips = 0;
  s.width_twips = kTemperatureWidthTwips;
  s.height_twips = kTemperatureHeightTwips;

  const std::string report = read_or_create(c);
  s.load_report = report;

  s.hot1 = tenths_text(c, s.hot.value());
  s.settings_loaded = "1";
  enable_rows(s);
  for (int i = 1; i <= 5; ++i) s.T2(i).text = tenths_text(c, s.V(i).value());
  s.time_error = "0";
  s.wait = s.wait_def;
  for (int i = 1; i <= 8; ++i)
    if (s.ss(i)) s.pin(i - 1) = "1";  // reaches the port with the valve's closing below
  s.dopusk1.text = tenths_text(c, s.dopusk.value());
  s.manual_otb_1.text = whole_text(s.manual_otb.value());
  s.logger_restarted = "0";
  s.voda_vkl = s.voda_vkl_def;
  Auto_click(c);

  // The automatic command has replaced the report in News at once; the window
  // shows it beside News for as long as News holds what it holds now.
  s.load_report_news = s.News;
  c.note("load report", report);
}

void apply_and_reload(Core& c) {
  namespace t = settings_texts;
  const bool saved = try_apply_settings(c);
  const std::string warning = c.s.News;
  load_settings(c);
  if (saved || !warning.starts_with(t::kNotSaved)) return;
  // The reload has read the file the write left as it was: the click is
  // undone then, and the warning says so instead of its usual hint.
  std::string kept = warning.substr(0, warning.find(kCrLf)) + kCrLf;
  kept += c.s.load_report.starts_with(t::kLoaded) ? t::kNotSavedUndone : t::kNotSavedHint;
  auto& news = c.s.News;
  if (!news.empty() && !news.ends_with(kCrLf)) news += kCrLf;
  news += kept;
  c.s.load_report_news = news;  // the load report stays with it
}

}  // namespace fluvert
