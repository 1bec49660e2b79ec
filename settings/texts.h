// The operator-facing texts of the settings and start-up.
#pragma once

namespace fluvert::settings_texts {

inline constexpr const char* kSaved = "Файл настроек сохранен";
inline constexpr const char* kNotSaved = "Не удалось записать файл настроек ";
inline constexpr const char* kNotSavedHint = "Изменения действуют до перезапуска программы.";
inline constexpr const char* kNotSavedUndone = "Изменение отменено: настройки прочитаны из файла.";

inline constexpr const char* kLoaded = "Файл настроек загружен.";
inline constexpr const char* kLoadedHint = "Используются автосохраненные настройки.";
inline constexpr const char* kNotFound = "Файл настроек не найден.";
inline constexpr const char* kCreated = "Создан файл с настройками по умолчанию.";
inline constexpr const char* kCheckAll = "Проверьте состояние всех настроек.";
inline constexpr const char* kNotCreated = "Файл настроек не удалось создать.";
inline constexpr const char* kDefaultsInForce = "Действуют настройки по умолчанию.";
inline constexpr const char* kUnreadable = "Файл настроек не удалось прочитать.";
inline constexpr const char* kUnchanged = "Настройки не изменены.";
inline constexpr const char* kTooLarge = "Файл настроек больше 64 КБ и не прочитан.";

inline constexpr const char* kRefusedLines = "Файл настроек не принят: в нём ";
inline constexpr const char* kRefusedCopy = "Файл сохранён как ";
inline constexpr const char* kRefusedNotCopied = "Сохранить копию файла не удалось.";

inline constexpr const char* kOutsideEdit = "Файл настроек изменен из внешнего источника.";
inline constexpr const char* kOutsideEditHint = "Используются измененные настройки.";

}  // namespace fluvert::settings_texts
