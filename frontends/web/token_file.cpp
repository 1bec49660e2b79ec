#include "frontends/web/token_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fluvert::web {

namespace fs = std::filesystem;

namespace {

bool is_token(const std::string& t) {
  if (t.size() < 2 * kTokenBytes) return false;
  for (char ch : t)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

std::string hex(const TokenBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string t;
  for (std::uint8_t b : bytes) {
    t += digits[b >> 4];
    t += digits[b & 15];
  }
  return t;
}

[[noreturn]] void fail(const std::string& what, const fs::path& file) {
  throw std::runtime_error("the web page's token file " + file.string() + " " + what);
}

#if !defined(_WIN32)
// Written to a new file that only the owner may open, then moved over the
// old one: no one else ever sees the token, not even while it is written.
void write_private(const fs::path& file, const std::string& text) {
  const fs::path tmp = file.string() + ".tmp";
  ::unlink(tmp.c_str());  // one left behind by a crash
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot be created", tmp);
  const std::string line = text + "\n";
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                  ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    fail("cannot be written", file);
  }
}

void close_to_others(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) fail("cannot be read", file);
  if (!S_ISREG(st.st_mode)) fail("is not a plain file", file);
  if ((st.st_mode & 077) != 0 && ::chmod(file.c_str(), 0600) != 0)
    fail("can be read by others and cannot be closed to them", file);
}
#else
void write_private(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text << "\n";
  if (!out.flush()) fail("cannot be written", file);
}

void close_to_others(const fs::path& file) {
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                  ec);
}
#endif

}  // namespace

fs::path token_file_beside(const std::string& settings_path) {
  return fs::path(settings_path).parent_path() / kTokenFileName;
}

std::string load_or_make_token(const fs::path& file, const std::function<TokenBytes()>& random) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) {
    close_to_others(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot be read", file);
    std::string token;
    std::getline(in, token);
    if (!token.empty() && token.back() == '\r') token.pop_back();
    if (is_token(token)) return token;
  }
  const std::string token = hex(random());
  write_private(file, token);
  return token;
}

}  // namespace fluvert::web
