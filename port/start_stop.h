// The stop button and the stop every safety limit ends in. The start button,
// which reloads the settings, lives with the control: control/start_button.h.
#pragma once

#include "state/core.h"

namespace fluvert {

void Stop_sys_button_click(Core& c);
void system_stop(Core& c);
// The stop a front end asks for (the web page, MQTT): the stop button's
// sequence with its own reason.
void remote_stop(Core& c);
inline constexpr const char* kStoppedRemotely = "Остановлено удалённо";
// The reason of the operator's own stop button.
inline constexpr const char* kStoppedByUser = "Остановлено пользователем";

}  // namespace fluvert
