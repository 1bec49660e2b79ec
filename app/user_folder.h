// The per-user working folder of a start from the desktop menu: the menu
// starts programs wherever it likes (often the home itself), and the
// column's settings and journal need a folder of their own.
#pragma once

#include <string>

namespace fluvert::app {

// ~/Fluvert (on Windows %LOCALAPPDATA%\Fluvert), made when missing, and made
// the working folder. Returns the folder; throws std::runtime_error naming
// it when it cannot be made or entered.
std::string enter_user_folder();

}  // namespace fluvert::app
