// The stop button and the stop every safety limit ends in. The start button,
// which reloads the settings, lives with the control: control/start_button.h.
#pragma once

#include "state/core.h"

namespace fluvert {

void Stop_sys_button_click(Core& c);
void system_stop(Core& c);
// The stop a front end asks for (the web page, MQTT): the stop button's
// sequence with its own reason. A system already stopped is left as it is,
// with the reason and the time of the stop that stopped it.
void remote_stop(Core& c);
// Timer1 ticks: the system runs.
inline bool system_running(const Core& c) { return c.s.Timer1.enabled(); }
inline constexpr const char* kStoppedRemotely = "Остановлено удалённо";
// The reason of the operator's own stop button.
inline constexpr const char* kStoppedByUser = "Остановлено пользователем";

}  // namespace fluvert
