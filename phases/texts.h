// What the run phases and the barometer tell the operator.
#pragma once

namespace fluvert::phases_text {

inline constexpr const char* kRowNames[] = {"Дефлегматор", "Насадка"};
inline constexpr const char* kHeating = "Разгон: отбор закрыт, колонна греется";
inline constexpr const char* kSettling =
    "Работа на себя: отбор закрыт, пока температура не устоится";
inline constexpr const char* kTakeoff = "Отбор";
inline constexpr const char* kPhasesOn = "Фазы разгона и работы на себя включены";
inline constexpr const char* kPhasesOff = "Фазы разгона и работы на себя выключены";
inline constexpr const char* kNotSaved = "Отметка не сохранена: ";
inline constexpr const char* kLearned = "Запомнена температура: ";
inline constexpr const char* kNoReading = "Запомнить температуру нельзя: нет показаний ";
inline constexpr const char* kNoPressure = "давление не известно, без поправки";
inline constexpr const char* kBarometer = "Барометр: ";
inline constexpr const char* kCorrectionStopped =
    ". Поправка на давление остановлена, пороги оставлены как есть";
inline constexpr const char* kCorrection = "Поправка на давление: ";
inline constexpr const char* kOperatorThreshold =
    "Порог изменён оператором, поправка идёт от него: ";
inline constexpr const char* kThresholdRefused = "Порог не установлен (вне 20..100 °C): ";

}  // namespace fluvert::phases_text
