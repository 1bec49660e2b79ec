#include "state/control_state.h"

namespace fluvert {

ControlState::ControlState()
    : V(std::in_place, Bar{200, 1000, 880}, Bar{200, 1000, 770}, Bar{200, 1000, 880},
        Bar{200, 1000, 880}, Bar{200, 1000, 880}) {
  for (auto& t : T) t.text = "55";
  for (auto& t : T2) t.text = "55";
  const char* names[] = {"отключение", "Дефлегм", "Насадка", "Бак", "охлаждение", "спирт на вых."};
  for (int i = 0; i <= 5; ++i) L(i).text = names[i];

  dopusk.enabled = false;
  dopusk1.enabled = false;
  Dopusk2.text = "Допуск темп.";
  Dopusk2.enabled = false;
  manual_otb.enabled = false;
  manual_otb_1.enabled = false;
  manual_otb_2.text = "Ручное упр. % отбора";
  manual_otb_2.enabled = false;
  manual_otb_Ch.enabled = false;

  opstop(3) = true;
  da(1) = true;
  na(2) = true;

  // Design places of the frames, in twips; all are visible at design.
  F(1) = Frame{true, 4620, 60};
  F(2) = Frame{true, 8940, 60};
  F(3) = Frame{false, 0, 0};
  F(4) = Frame{true, 0, 0};
  F(5) = Frame{true, 0, 4560};
  Frame2 = Frame{true, 5730, 3690};
}

const Marks<5>& role_menu(const ControlState& s, int row) {
  switch (row) {
    case 1:
      return s.da;
    case 2:
      return s.na;
    case 3:
      return s.kub;
    default:
      return s.kul;
  }
}

bool row_enabled(const ControlState& s, int row) { return s.T(row).enabled; }

void set_row_enabled(ControlState& s, int row, bool enabled) {
  s.T(row).enabled = enabled;
  switch (row) {
    case 1:
    case 2:
    case 3:
      s.L(row).enabled = enabled;
      s.T2(row).enabled = enabled;
      s.V(row).enabled = enabled;
      break;
    case 4:
      for (int i : {0, 4, 5}) s.L(i).enabled = enabled;
      for (int i : {4, 5}) {
        s.T2(i).enabled = enabled;
        s.V(i).enabled = enabled;
      }
      break;
    default:
      break;
  }
}

}  // namespace fluvert
