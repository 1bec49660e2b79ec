// The temperature chart's words, in one place.
#pragma once

namespace fluvert::window::chart_text {

// The row names of the temperature panel, so the operator finds the same
// words on the chart.
inline const char* const kRowNames[4] = {"Дефлегм", "Насадка", "Бак", "спирт на вых."};
inline const char* const kThreshold = "порог";
inline const char* const kCoolerThresholds[2] = {"отключение", "охлаждение"};
inline const char* const kValve = "клапан";
inline const char* const kNoData = "Нет данных";
inline const char* const kDegrees = "°C";

inline const char* const kTitle = "График температур";
inline const char* const kMenuCaption = "График температур";
inline const char* const kRangeLabel = "Показать:";
inline const char* const kRanges[3] = {"10 мин", "1 час", "весь прогон"};
inline const char* const kScaleLabel = "Шкала:";
inline const char* const kScales[2] = {"по показаниям", "20–100 °C"};
inline const char* const kDayLabel = "День:";
inline const char* const kToday = "сегодня";

}  // namespace fluvert::window::chart_text
