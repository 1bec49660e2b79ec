#include "app/user_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fluvert::app {

std::string enter_user_folder() {
  namespace fs = std::filesystem;
#if defined(_WIN32)
  const char* base = std::getenv("LOCALAPPDATA");
#else
  const char* base = std::getenv("HOME");
#endif
  if (!base || !*base) throw std::runtime_error("Не найдена домашняя папка пользователя");
  const fs::path folder = fs::path(base) / "Fluvert";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) fs::current_path(folder, ec);
  if (ec)
    throw std::runtime_error("Не удаётся открыть рабочую папку " + folder.string() + ": " +
                             ec.message());
  return folder.string();
}

}  // namespace fluvert::app
