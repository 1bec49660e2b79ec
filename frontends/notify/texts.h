// Every text the phone alerts send or show the operator, in one place.
#pragma once

namespace fluvert::notify {

// What is sent.
inline constexpr const char* kStopped = "Колонна остановлена: ";
inline constexpr const char* kRunEnded = "Отбор окончен: ";
inline constexpr const char* kStarted = "Старт системы";
// Leaves its « open: whatever appends the countdown's name must also add the closing ».
inline constexpr const char* kCountdownCleared = "Отменена остановка «";
inline constexpr const char* kLoggerRestarted =
    "Перезапущен темп-кипер: время в его логе не менялось";
inline constexpr const char* kStatus = "Состояние: ";
inline constexpr const char* kRunning = "работает";
inline constexpr const char* kValveOpen = "клапан открыт";
inline constexpr const char* kValveClosed = "клапан закрыт";
inline constexpr const char* kRunTime = "Время работы ";
// Carries on a line already begun, hence the comma and the small letter; kRunTime is the form that
// opens one.
inline constexpr const char* kStatusRunTime = ", время работы ";
inline constexpr const char* kValveShare = ", клапан открыт ";
inline constexpr const char* kValveShareEnd = " % времени";
inline constexpr const char* kValveCycles = ", циклов клапана: ";
// The spaces belong to the pieces: 3, kHours, 20, kMinutes join to "3 ч 20 мин" with nothing added
// between.
inline constexpr const char* kHours = " ч ";
inline constexpr const char* kMinutes = " мин";
inline constexpr const char* kReadError = "ошибка чтения";
// Opens a bracket that the code adding the number has to close.
inline constexpr const char* kFoldedMore = "(и ещё сообщений за минуту: ";
inline constexpr const char* kTest = "Fluvert: проверка уведомлений";
inline constexpr const char* kTitle = "Fluvert";

// News and the journal.
inline constexpr const char* kNotSent = "Уведомления: не отправлено в ";
inline constexpr const char* kSentAgain = "Уведомления: снова отправляются в ";
inline constexpr const char* kDropped = "Уведомления: не отправлено за час, отброшено: ";
inline constexpr const char* kQueueFull = "Уведомления: очередь полна, отброшено: ";
inline constexpr const char* kBadToken = "бот не принял токен (401)";
inline constexpr const char* kRefused = "сервер отказал, код ";
inline constexpr const char* kNoAnswer = "нет ответа: ";

// Configuration errors, printed at start.
inline constexpr const char* kUnknownKey = "Уведомления: неизвестный ключ: ";
inline constexpr const char* kBadSwitch = "Уведомления: ожидалось on или off: ";
inline constexpr const char* kBadMinutes = "Уведомления: неверное число минут: ";
inline constexpr const char* kBadUrl =
    "Уведомления: адрес должен начинаться с http:// или https://: ";
inline constexpr const char* kNoChat =
    "Уведомления: задан токен Telegram, но не задан telegram_chat";
inline constexpr const char* kNoToken =
    "Уведомления: задан telegram_chat, но не задан telegram_token_file";
inline constexpr const char* kBadTopic =
    "Уведомления: тема ntfy может содержать только латинские буквы, цифры, _ и -: ";
inline constexpr const char* kNothingToSend =
    "Уведомления: в разделе [notify] не задан ни Telegram, ни ntfy";
// Thrown by read_token_file when the file cannot be opened or, on POSIX, is not a regular file. On
// Windows a file of zero bytes ends here too, since getline finds no line; on POSIX it gives
// kEmptyToken.
inline constexpr const char* kNoTokenFile = "Уведомления: не удаётся прочитать файл токена ";
// Comes from the POSIX reader only, when group or others have the read bit: mode 0640 is refused,
// while 0400 passes just as 0600 does.
inline constexpr const char* kTokenFileOpen =
    "Уведомления: файл токена доступен другим пользователям (нужны права 600): ";
// Only the first line counts, so a file that starts with a line break is reported as empty even if
// a token follows below.
inline constexpr const char* kEmptyToken = "Уведомления: файл токена пуст: ";

// --notify-test.
inline constexpr const char* kTestDelivered = ": доставлено";
// Starts with a colon to follow a name and ends with one to take the reason; kTestDelivered is
// complete at its end.
inline constexpr const char* kTestFailed = ": не доставлено: ";

}  // namespace fluvert::notify
