#include "control/pin_roles.h"

#include <string>

#include "settings/load.h"

namespace fluvert {

namespace {

void note_role(Core& c, const char* role, const Marks<8>& group) {
  std::string text = role;
  bool any = false;
  for (int k = 1; k <= 8; ++k) {
    if (!group(k)) continue;
    text += std::string(any ? ", " : " ") + "Ножку № " + std::to_string(k + 1);
    any = true;
  }
  if (!any) text += " нет";
  c.note("pin role", text);
}

// At most one pin per role. A pin whose role moves elsewhere keeps its level
// until its next writer; only the run signal lowers the clicked pin, so a
// pulse or a constant signal does not stay up on a pin that lost its role.
void click(Core& c, Marks<8>& group, int i, const char* role, bool lowers_pin = false) {
  if (group(i)) {
    group(i) = false;
  } else {
    for (int k = 1; k <= 8; ++k) group(k) = (k == i);
  }
  if (lowers_pin) c.s.pin(i - 1) = "0";
  note_role(c, role, group);
  apply_and_reload(c);
}

}  // namespace

void ps_click(Core& c, int i) { click(c, c.s.ps, i, "Для старта клапана подать напряжения на :"); }
void pf_click(Core& c, int i) { click(c, c.s.pf, i, "Для стопа клапана подать напряжения на :"); }
void ss_click(Core& c, int i) { click(c, c.s.ss, i, "Для стопа системы подать напряжение на:"); }
void lu_click(Core& c, int i) { click(c, c.s.lu, i, "Для лифта вверх напряжение на:"); }
void ld_click(Core& c, int i) { click(c, c.s.ld, i, "Для лифта вниз напяжение на:"); }
void zm_click(Core& c, int i) { click(c, c.s.zm, i, "Для охлаждения змеевика напряжение на:"); }
void puls_click(Core& c, int i) {
  click(c, c.s.puls, i, "Постоянный/Пульсирующий сигнал при работе подавать на:", true);
}

}  // namespace fluvert
