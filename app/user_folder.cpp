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

std::string logger_beside_program() {
#if defined(_WIN32)
  return {};
#else
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto logger = self.parent_path() / "fluvert-logger";
  return std::filesystem::is_regular_file(logger, ec) ? logger.string() : std::string();
#endif
}

std::string in_working_folder(const std::string& name) {
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  return ec ? name : (here / name).string();
}

}  // namespace fluvert::app
