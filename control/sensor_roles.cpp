#include "control/sensor_roles.h"

#include <string>

#include "settings/load.h"
#include "settings/settings_file.h"

namespace fluvert {

namespace {

constexpr const char* kSensorNames[] = {"первый датчик", "второй датчик", "третий датчик",
                                        "четвертый датчик", "пятый датчик"};

void check_only(Marks<5>& group, int n) {
  for (int i = 1; i <= 5; ++i) group(i) = (i == n);
}

void note_role(Core& c, const char* role, const Marks<5>& group) {
  std::string text = std::string(role) + ": ";
  bool any = false;
  for (int i = 1; i <= 5; ++i) {
    if (!group(i)) continue;
    text += std::string(any ? ", " : "") + kSensorNames[i - 1];
    any = true;
  }
  if (!any) text += "нет датчика";
  c.note("sensor role", text);
}

void exactly_one(Core& c, Marks<5>& group, int n, const char* role) {
  (void)group(n);  // an index outside 1..5 throws before any mark changes
  check_only(group, n);
  note_role(c, role, group);
  apply_settings(c);
}

// The row of an optional role is enabled or greyed by the reload.
void at_most_one(Core& c, Marks<5>& group, int n, const char* role) {
  if (group(n))
    group(n) = false;
  else
    check_only(group, n);
  note_role(c, role, group);
  apply_and_reload(c);
}

}  // namespace

void da_click(Core& c, int n) { exactly_one(c, c.s.da, n, "В дефлегматоре"); }
void na_click(Core& c, int n) { exactly_one(c, c.s.na, n, "В насадке"); }
void kub_click(Core& c, int n) { at_most_one(c, c.s.kub, n, "В баке"); }
void kul_click(Core& c, int n) { at_most_one(c, c.s.kul, n, "Спирт на выходе (холодильник)"); }

}  // namespace fluvert
