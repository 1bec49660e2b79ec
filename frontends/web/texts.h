// The web page's own texts in the program (the page's are in page/app.js).
#pragma once

namespace fluvert::web::texts {

// Its name when it fails, in News and the journal.
inline constexpr const char* kObserverName = "веб-страница";
// The Version menu's item and its dialog.
inline constexpr const char* kMenuItem = "Веб-страница";
inline constexpr const char* kDialogAddress = "Страница для телефона открывается по адресу:\n";
inline constexpr const char* kDialogToken =
    "\n\nКлюч доступа (хранится в файле %1 рядом с mytunes.log):\n%2";
inline constexpr const char* kDialogNoToken =
    "\n\nАдрес открыт только на этом компьютере; ключ не нужен.";
// What the server answers when it refuses: a title and what to do.
inline constexpr const char* kNeedToken = "Нужен ключ доступа";
inline constexpr const char* kNeedTokenWhat =
    "Откройте ссылку с ключом, которую показывает окно программы на компьютере: меню Version → "
    "«Веб-страница». Ссылка кончается на ?token=…; после неё страница открывается и по закладке.";
inline constexpr const char* kWrongToken = "Неверный ключ доступа";
inline constexpr const char* kWrongOrigin = "Запрос со стороннего сайта отклонён";
inline constexpr const char* kWrongOriginWhat =
    "Откройте страницу по ссылке из окна программы (меню Version → «Веб-страница»), а не из "
    "другого сайта.";
inline constexpr const char* kWait = "Слишком много неверных ключей: подождите и повторите";
inline constexpr const char* kTooMany = "Слишком много подключений";
inline constexpr const char* kTooManyWhat =
    "Закройте лишние вкладки со страницей и повторите через несколько секунд.";
inline constexpr const char* kTooBig = "Запрос слишком велик";
inline constexpr const char* kBadRequest = "Запрос не понят";
inline constexpr const char* kTooBigWhat =
    "Откройте страницу по ссылке из окна программы (меню Version → «Веб-страница»).";
inline constexpr const char* kNotFound = "Такой страницы нет";
inline constexpr const char* kNotFoundWhat =
    "Откройте главную страницу по ссылке из окна программы (меню Version → «Веб-страница»).";
inline constexpr const char* kBusy =
    "Программа занята (открыто сообщение или идёт такт): повторите.";
inline constexpr const char* kStopped = "Система остановлена";
inline constexpr const char* kAlreadyStopped = "Система уже остановлена";

}  // namespace fluvert::web::texts
