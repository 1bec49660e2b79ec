#include "control/start_button.h"

#include "port/lpt.h"
#include "port/switching.h"
#include "settings/load.h"

namespace fluvert {

namespace {
const char* const kSystemStarted = "Старт системы";
const char* const kUnproven = "Реле ещё не получили ни одной команды: ";
const char* const kStartAnyway = "Запустить систему?";
}  // namespace

std::string unproven_outputs_question(const Core& c) {
  std::string names;
  for (const Output* o : c.outputs)
    if (o->never_carried()) names += (names.empty() ? "" : ", ") + o->output_name();
  if (names.empty()) return {};
  return kUnproven + names + "." + kCrLf + kStartAnyway;
}

void Start_sys_button_click(Core& c) {
  ControlState& s = c.s;
  load_settings(c);
  s.Timer1.set_enabled(true);
  s.time3 = s.time3_def;
  s.peregrev = s.peregrev_def;
  s.voda_vkl = s.voda_vkl_def;
  s.stab_temp = "0";
  set_role_pins(s, s.ss, "0");
  s.otb = "0";
  s.stop_reason.clear();
  // Everything low, also the valve-close pin the start-up has just raised:
  // the valve is taken to be closed.
  for (auto& p : s.pin) p = "0";
  LPT_set(c);
  c.run_started_ms = c.now_ms();
  c.note("system start", kSystemStarted);
}

}  // namespace fluvert
