// The valve's words and the manual control's, shared by the valve procedures
// here and the take-off blocks above them. They are the system's own words
// and stay exactly as they stand.
#pragma once

namespace fluvert::port_text {

inline constexpr const char* kValveOpen = "Клапан открыт";
inline constexpr const char* kValveClosed = "Клапан закрыт";
// "зарыт" is the text operators know from the PWM panel; it stays as it is.
inline constexpr const char* kValveClosedPwmAuto = "Клапан зарыт";
inline constexpr const char* kManualControl = "Ручное управление";
inline constexpr const char* kAutoControl = "Авто управление";

}  // namespace fluvert::port_text
