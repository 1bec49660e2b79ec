// System start, stop button and the stop every safety limit ends in.
#pragma once

#include "control/core.h"

namespace fluvert {

void Start_sys_button_click(Core& c);
void Stop_sys_button_click(Core& c);
void system_stop(Core& c);
// The stop a front end asks for (the web page, MQTT): the stop button's
// sequence with its own reason.
void remote_stop(Core& c);
inline constexpr const char* kStoppedRemotely = "Остановлено удалённо";
// The reason of the operator's own stop button.
inline constexpr const char* kStoppedByUser = "Остановлено пользователем";

}  // namespace fluvert
