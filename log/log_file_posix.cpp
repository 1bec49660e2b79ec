#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "log/log_file.h"

namespace fluvert {

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool LogFile::open(const std::string& path) {
  // O_NONBLOCK keeps a path that names a pipe from blocking in open().
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // The look at the file's kind gave its length as well: no second call.
  size_ = static_cast<long long>(st.st_size);
  return true;
}

bool LogFile::size(long long& bytes) const {
  if (fd_ < 0) return false;
  bytes = size_;
  return true;
}

bool LogFile::read_at(long long offset, char* buffer, std::size_t n) const {
  while (n > 0) {
    const ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    offset += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace fluvert
