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

// fluvert-logger beside this program (as the package installs both), or
// empty when there is none.
std::string logger_beside_program();
// name in the working folder, as an absolute path.
std::string in_working_folder(const std::string& name);

}  // namespace fluvert::app
