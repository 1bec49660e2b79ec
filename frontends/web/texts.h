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
// What the server answers when it refuses.
inline constexpr const char* kNeedToken =
    "Нужен ключ доступа: откройте адрес, который показывает окно программы "
    "(Version → \"Веб-страница\").";
inline constexpr const char* kWrongOrigin = "Запрос со стороннего сайта отклонён.";
inline constexpr const char* kWait = "Слишком много неверных ключей: подождите и повторите.";
inline constexpr const char* kBusy =
    "Программа занята (открыто сообщение или идёт такт): повторите.";

}  // namespace fluvert::web::texts
