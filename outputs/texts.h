// The operator's texts of the relay outputs, kept together so that they can
// be read against each other.
#pragma once

namespace fluvert::outputs::texts {

inline constexpr const char* kModbusSilent = "Реле Modbus не отвечает: ";
inline constexpr const char* kModbusBack = "Реле Modbus снова отвечает: ";
// At the exit: an output that could not switch its relays off, and why.
inline constexpr const char* kRelaysNotOff = "Реле не выключены: ";
inline constexpr const char* kNoAnswerInTime = "нет ответа за время выхода";
inline constexpr const char* kGpioFailed = "Линия GPIO не переключается: ";
inline constexpr const char* kGpioBack = "Линия GPIO снова переключается: ";
inline constexpr const char* kGpioChipMissing = "Нет микросхемы GPIO ";
inline constexpr const char* kGpioLineMissing = "Нет линии GPIO ";
inline constexpr const char* kGpioLine = "Линия GPIO ";
inline constexpr const char* kGpioLineBusy = " занята другой программой";
inline constexpr const char* kGpioLineRefused = "Линия GPIO не выделена: ";

}  // namespace fluvert::outputs::texts
