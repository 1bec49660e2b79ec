#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frontends/notify/config.h"
#include "frontends/notify/texts.h"
#include "state/errors.h"

namespace fluvert::notify {

// A bot token is some 46 characters; a file much longer is not a token file.
constexpr std::size_t kMaxTokenBytes = 1024;

// The mode is looked at on the opened descriptor, so the file read is the
// file checked, even if the name is swapped meanwhile.
std::string read_token_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw ControlError(kNoTokenFile + path);
  struct stat st {};
  std::string text;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool private_file = regular && (st.st_mode & (S_IRGRP | S_IROTH)) == 0;
  if (private_file) {
    text.resize(kMaxTokenBytes);
    const ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  if (!regular) throw ControlError(kNoTokenFile + path);
  if (!private_file) throw ControlError(kTokenFileOpen + path);
  text.resize(std::min(text.find_first_of("\r\n"), text.size()));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.empty()) throw ControlError(kEmptyToken + path);
  return text;
}

}  // namespace fluvert::notify
