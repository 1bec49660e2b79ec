// The texts of the page's commands in the program: what the server answers
// when it refuses one, and how the journal names them.
#pragma once

namespace fluvert::web::control_texts {

inline constexpr const char* kJournalKind = "web command";
inline constexpr const char* kJournalRefused = "web command refused";

inline constexpr const char* kOff =
    "Управление со страницы выключено: запустите программу с --web-control.";
inline constexpr const char* kUnknown = "Неизвестная команда.";
inline constexpr const char* kBadBody = "Команда не разобрана: ожидается JSON.";
inline constexpr const char* kBadValue = "Недопустимое значение команды.";
inline constexpr const char* kRunning = "Система уже работает: старт не нужен.";
// A relay output that has never carried a byte may be the column's only
// actuator: such a start is asked in the window, by someone at the column.
inline constexpr const char* kOutputsUnproven =
    "Реле ещё не получили ни одной команды: запустите систему из окна, у колонны.";
inline constexpr const char* kChanged =
    "Настройки изменились после подтверждения: проверьте их и подтвердите старт снова.";
inline constexpr const char* kGreyed = "Этот элемент сейчас недоступен и в окне программы.";

}  // namespace fluvert::web::control_texts
