#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/settings_io.h"
#include "tests/support/fakes.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fluvert {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// A child process that runs until the test closes its pipe: a writer that is
// alive, with no sleep and no timing.
class LiveChild {
 public:
  LiveChild() {
    if (::pipe(fds_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds_[1]);
      char c;
      while (::read(fds_[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds_[0]);
  }
  ~LiveChild() {
    ::close(fds_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  int fds_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A process that has ended and been reaped: its id names no running process.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(StaleTemporaries, OnlyThoseOfEndedWritersAreRemoved) {
  testing::TempDir dir;
  LiveChild live;
  ASSERT_GT(live.pid(), 0);
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(live.pid());
  const std::string own = std::to_string(::getpid());
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {"mytunes.log." + dead + ".tmp", true},
      {"mytunes.log." + own + ".tmp", true},  // an earlier run's: nothing is written yet
      {"mytunes.log." + alive + ".tmp", false},
      {"mytunes.log", false},
      {"mytunes.log.tmp", false},
      {"mytunes.log.12x.tmp", false},
      {"mytunes.log." + dead + ".tmp.bak", false},
      {"other.log." + dead + ".tmp", false},
  };
  for (const auto& f : files) testing::write_file(dir.file(f.name), "half a file");

  const auto removed = remove_stale_temporaries(dir.file("mytunes.log"));
  EXPECT_EQ(removed.size(), 2u);
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir.file(f.name)), !f.removed) << f.name;
}

// A settings file that is a link is replaced where the link points, so its
// temporaries lie there.
TEST(StaleTemporaries, AreLookedForBesideTheFileALinkNames) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "real");
  testing::write_file(dir.file("real/mytunes.log"), "");
  fs::create_symlink(dir.path() / "real" / "mytunes.log", dir.path() / "mytunes.log");
  const std::string stale =
      dir.file("real/mytunes.log." + std::to_string(ended_process()) + ".tmp");
  testing::write_file(stale, "half a file");
  EXPECT_EQ(remove_stale_temporaries(dir.file("mytunes.log")).size(), 1u);
  EXPECT_FALSE(fs::exists(stale));
}

#endif

}  // namespace
}  // namespace fluvert
