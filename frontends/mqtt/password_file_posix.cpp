#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frontends/mqtt/config.h"
#include "frontends/mqtt/texts.h"
#include "state/errors.h"

namespace fluvert::mqtt {

namespace {

// A password is a line, not a file of its own.
constexpr std::size_t kMaxPasswordBytes = 4096;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// The mode is checked on the opened file, so the file read is the file checked.
std::string read_password_file(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw ControlError(kNoPasswordFile + path);
  if (st.st_mode & (S_IRGRP | S_IROTH)) throw ControlError(kPasswordFileOpen + path);
  std::string text(kMaxPasswordBytes, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
    if (n < 0) throw ControlError(kNoPasswordFile + path);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace fluvert::mqtt
