#include "log/log_appender.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fluvert {

LogAppender::~LogAppender() {
  if (file_) std::fclose(file_);
}

namespace {

// True when the path no longer names the open file: it was removed or moved
// aside (a user starting a fresh log, a rotation). Lines written on would
// go where no reader looks.
bool moved_away(std::FILE* file, const std::string& path) {
#ifdef _WIN32
  // Windows does not let an open file be removed or renamed.
  (void)file;
  (void)path;
  return false;
#else
  struct stat open_file {
  }, named{};
  if (::fstat(::fileno(file), &open_file) != 0) return true;
  if (::stat(path.c_str(), &named) != 0) return true;
  return open_file.st_ino != named.st_ino || open_file.st_dev != named.st_dev;
#endif
}

}  // namespace

bool LogAppender::append(const std::string& line, std::string& error) {
  if (file_ && moved_away(file_, path_)) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!file_) {
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) {
      error = "cannot open the log " + path_ + ": " + std::strerror(errno);
      return false;
    }
    // The line collects in the buffer and leaves with the flush, in one write.
    std::setvbuf(file_, nullptr, _IOFBF, 4096);
  }
  const bool ok =
      std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
  if (!ok) {
    error = "cannot write the log " + path_ + ": " + std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;  // opened again for the next line
  }
  return ok;
}

}  // namespace fluvert
