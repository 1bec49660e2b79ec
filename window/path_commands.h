// The File menu: opening the log-path and the TempKeeper-path panel.
#pragma once

#include "state/core.h"

namespace fluvert {

// Window size of a path panel, in twips.
inline constexpr int kPathPanelWidthTwips = 4380;
inline constexpr int kPathPanelHeightTwips = 3735;

// "Задать путь и имя лог-файла": the log-path panel F(1).
void fi_click(Core& c);
// "Задать путь и имя ТемпКипера": the TempKeeper-path panel F(2).
void tk_click(Core& c);
// "Применить" of the TempKeeper-path panel: stores the settings and returns
// to the temperature panel.
void OK2_click(Core& c);

}  // namespace fluvert
