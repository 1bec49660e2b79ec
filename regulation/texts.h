// The operator-facing texts of the take-off regulation, kept together so they
// can be checked against each other. They are the system's own words and stay
// exactly as they stand.
#pragma once

namespace fluvert::takeoff_text {

// Take-off mode items and control-target items, as the menus show them.
inline constexpr const char* kLiquid = "Жидклсть";
inline constexpr const char* kPar = "Пар";
inline constexpr const char* kShim = "Широтно-импульсное управление";
inline constexpr const char* kTarget[] = {"", "по дефлегматору", "по насадке",
                                          "по двум одновременно"};

inline constexpr const char* kMaxCooling = "Максимум охлаждения!";
inline constexpr const char* kUntilStop = "До остановки ";
inline constexpr const char* kCycles = " циклов ";
inline constexpr const char* kCoolingOff = "Охлаждение отключено на";
inline constexpr const char* kSeconds = " секунд";
// The end of a pulse whose delay text is no number.
inline constexpr const char* kDelayNotNumber =
    "Охлаждение отключено, но задержка охлаждения не число: \"";

inline constexpr const char* kTakeoffStopped = "Отбор остановлен";
inline constexpr const char* kTakeoffMaximum = "Отбор максимальный";
inline constexpr const char* kRate = "Отбор ";
inline constexpr const char* kPhaseOpen = "клапан открыт";
inline constexpr const char* kPhaseClosed = "клапан закрыт";

inline constexpr const char* kMoreTakeoff = "Увеличить отбор";
inline constexpr const char* kLessTakeoff = "Уменьшить отбор";
inline constexpr const char* kRateNotNumber = "Отбор не изменён: в поле отбора не число: \"";

}  // namespace fluvert::takeoff_text
