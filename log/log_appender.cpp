#include "log/log_appender.h"

#include <cerrno>
#include <cstring>

namespace fluvert {

LogAppender::~LogAppender() {
  if (file_) std::fclose(file_);
}

bool LogAppender::append(const std::string& line, std::string& error) {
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
