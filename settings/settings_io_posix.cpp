// Atomic replacement with POSIX calls: write, fsync, rename, fsync the folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string>

#include "settings/settings_io.h"

namespace fluvert {

namespace {

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A settings file that is a link is written where the link points, so the
// link stays a link.
bool resolve_link(const std::string& path, std::string& target) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    target = path;
    return true;
  }
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return false;
  target = real;
  std::free(real);
  return true;
}

bool write_all(int fd, const std::string& bytes, std::size_t fail_after) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (done >= fail_after) {
      errno = ENOSPC;
      return false;
    }
    const std::size_t chunk = std::min(bytes.size() - done, fail_after - done);
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename has happened; this only makes it durable sooner
  ::close(fd);
}

}  // namespace

// The settings file is read on every tick: with open, fstat and read, and
// no stream with its buffer and locale built for it.
FileRead read_whole_file(const std::string& path, std::string& bytes, std::size_t max_bytes) {
  // O_NONBLOCK keeps a path that names a pipe from blocking in open().
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::Unreadable;
  bytes.clear();
  // The read stops one byte past the limit, so a file of any size costs no
  // more than that.
  const std::size_t limit =
      max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
  char block[4096];
  while (bytes.size() < limit) {
    const std::size_t want = std::min(sizeof block, limit - bytes.size());
    const ssize_t n = ::read(fd, block, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileRead::Unreadable;
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  if (bytes.size() > max_bytes) {
    bytes.clear();
    return FileRead::TooLarge;
  }
  return FileRead::Read;
}

bool process_running(long long pid) {
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
  // EPERM: the process is there but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

long long own_process_id() { return ::getpid(); }

std::string replaced_file(const std::string& path) {
  std::string target;
  return resolve_link(path, target) ? target : path;
}

bool replace_file(const std::string& path, const std::string& bytes, std::size_t fail_after_bytes) {
  std::string target;
  if (!resolve_link(path, target)) return false;

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;

  const std::string temp = target + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;

  bool ok = write_all(fd, bytes, fail_after_bytes);
  if (ok && exists) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(folder_of(target));
  return true;
}

}  // namespace fluvert
