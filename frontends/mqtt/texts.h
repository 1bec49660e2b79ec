// Every text MQTT shows the operator or a Home Assistant user, in one place.
#pragma once

namespace fluvert::mqtt {

// News and the journal.
inline constexpr const char* kLost = "MQTT: нет связи с брокером ";
inline constexpr const char* kBack = "MQTT: связь с брокером восстановлена ";
inline constexpr const char* kRefused = "MQTT: брокер не принял подключение: ";
inline constexpr const char* kSameClientId =
    "MQTT: брокер снова и снова закрывает подключение вскоре после приёма: похоже, другой "
    "клиент подключается с тем же client_id ";
inline constexpr const char* kOlderProtocol =
    "MQTT: брокер не поддерживает MQTT 5, подключение по MQTT 3.1.1: ";
inline constexpr const char* kClearPassword =
    "MQTT: пароль уходит к брокеру открытым текстом (tls = off): ";
inline constexpr const char* kKeepaliveTimeout = "брокер не отвечает дольше keepalive";
inline constexpr const char* kAlreadyStopped =
    "MQTT: команда STOP: система уже остановлена, причина и время остановки не изменены";
inline constexpr const char* kStopWaits =
    "MQTT: остановка выполнена во время сообщения порта и будет повторена, когда оно закроется";
inline constexpr const char* kSharedWithColumn =
    "MQTT: в те же темы публикует другая колонна, остановка одной остановит обе: device_id ";
inline constexpr const char* kIgnored = "MQTT: команда не выполнена: ";
inline constexpr const char* kIgnoredRetained = "сохранённое брокером сообщение";
inline constexpr const char* kIgnoredPayload = "неизвестная команда ";
// After the last of several: how many came since the line before.
inline constexpr const char* kIgnoredMore = "; всего таких сообщений за минуту: ";

// Configuration errors, printed at start.
inline constexpr const char* kBadPort = "MQTT: неверный порт брокера: ";
inline constexpr const char* kNoHost = "MQTT: не задан адрес брокера (host)";
inline constexpr const char* kBadHost = "MQTT: неверный адрес брокера: ";
inline constexpr const char* kBadKeepalive = "MQTT: keepalive — целое число секунд от 5 до 65535: ";
inline constexpr const char* kBadSwitch = "MQTT: ожидалось on или off: ";
inline constexpr const char* kBadTopic = "MQTT: неверная тема: ";
inline constexpr const char* kBadPin = "MQTT: реле можно назначить только выводам 2..9: ";
inline constexpr const char* kUnknownKey = "MQTT: неизвестный ключ: ";
inline constexpr const char* kNoPasswordFile = "MQTT: не удаётся прочитать файл пароля ";
inline constexpr const char* kPasswordFileOpen =
    "MQTT: файл пароля доступен другим пользователям (нужны права 600): ";
inline constexpr const char* kBadDeviceId =
    "MQTT: device_id может содержать только латинские буквы, цифры, _ и -: ";
inline constexpr const char* kNoCaFile = "MQTT: нет файла сертификата (ca_file) ";
inline constexpr const char* kSharedTopic = "MQTT: две настройки дают одну тему: ";
inline constexpr const char* kNoConfigFile = "MQTT: нет файла конфигурации ";
inline constexpr const char* kNoTls = "MQTT: в этой сборке Fluvert нет TLS (tls = on)";

// Home Assistant entities of the device "Fluvert".
inline constexpr const char* kDeviceName = "Fluvert";
inline constexpr const char* kRowNames[4] = {"Дефлегм", "Насадка", "Бак", "спирт на вых."};
inline constexpr const char* kThreshold = "порог";
inline constexpr const char* kShutOff = "отключение";
inline constexpr const char* kCooling = "охлаждение";
inline constexpr const char* kStopReason = "Причина остановки";
inline constexpr const char* kNews = "News";
inline constexpr const char* kRunning = "Система работает";
inline constexpr const char* kValveOpen = "Клапан отбора открыт";
inline constexpr const char* kCoilCooling = "Охлаждение змеевика";
inline constexpr const char* kCountdownPrefix = "До остановки: ";
// The stops that are counted down: the snapshot's countdown id and the stop.
struct CountdownText {
  const char* id;
  const char* limit;
};
inline constexpr CountdownText kCountdowns[] = {
    {"peregrev", "Перегрев"},
    {"net_vodi", "Перегрев холодильника"},
    {"time_error", "В логе темп-кипера не меняется время показаний"}};
inline constexpr const char* kStopButton = "Стоп системы";
inline constexpr const char* kMode = "Режим отбора";
inline constexpr const char* kTarget = "Управление по";
inline constexpr const char* kLift = "Подъёмник";
inline constexpr const char* kRunTime = "Время работы";
inline constexpr const char* kReadingAge = "Возраст показаний";
inline constexpr const char* kRowProblem = ": неисправность";
inline constexpr const char* kOutputFault = "Реле не отвечают";
inline constexpr const char* kStopEvent = "Остановка";

}  // namespace fluvert::mqtt
