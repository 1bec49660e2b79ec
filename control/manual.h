// Manual take-off adjustment: the take-off buttons, the manual rate and the
// tolerance of PWM take-off.
#pragma once

#include "state/core.h"

namespace fluvert {

// "Увеличить отбор" / "Уменьшить отбор": a lift step in liquid take-off, a
// longer / shorter cooling delay in steam take-off, one percent more / less
// rate in PWM take-off. They change only the stored value; the regulation
// uses it from the next tick on.
void otbor_up_button_click(Core& c);
void otbor_down_button_click(Core& c);

// Called after the box has taken its new value.
void manual_otb_Ch_click(Core& c);
void manual_otb_change(Core& c);
void dopusk_change(Core& c);

}  // namespace fluvert
