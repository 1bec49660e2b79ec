#include "supervision/process_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "state/errors.h"
#include "tests/support/fakes.h"

#ifndef _WIN32
#include <sys/wait.h>

#include <cerrno>
#endif

namespace fluvert {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// The one place a test waits for a real process: a bounded poll of at most
// five seconds.
bool appears(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(file) && !testing::read_file(file.string()).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void write_script(const fs::path& path, const std::string& body) {
  testing::write_file(path.string(), "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The script writes into its working directory: the program's own folder.
// Its name carries shell syntax that a shell would run.
TEST(SystemProcessStarter, StartsTheProgramInItsOwnFolderWithoutAShell) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "Temp. Keeper $(touch sub)";
  fs::create_directory(folder);
  const char* names[] = {"TempKeeper", "tk; touch injected", "tk $(touch injected) `touch b` & |"};
  for (const char* name : names) {
    const fs::path program = folder / name;
    write_script(program, "pwd > started\n");
    SystemProcessStarter().start(program.string());

    ASSERT_TRUE(appears(folder / "started")) << name;
    EXPECT_EQ(testing::read_file((folder / "started").string()),
              fs::canonical(folder).string() + "\n");
    fs::remove(folder / "started");
    // The intermediate child is reaped; TempKeeper is not ours to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  for (const char* stray : {"injected", "sub", "b"}) {
    EXPECT_FALSE(fs::exists(dir.path() / stray)) << stray;
    EXPECT_FALSE(fs::exists(folder / stray)) << stray;
    EXPECT_FALSE(fs::exists(fs::current_path() / stray)) << stray;
  }
}

// Path may carry arguments after the program; they reach it one by one,
// unexpanded. A file whose name has spaces is still started as it stands.
TEST(SystemProcessStarter, PassesTheArgumentsPathCarries) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "Temp. Keeper";
  fs::create_directory(folder);
  const fs::path program = folder / "tempkeeper";
  const fs::path spaced = folder / "temp keeper --min";
  // One argument per line, then the end mark; written aside and moved into
  // place, so that the file appears whole.
  for (const fs::path& p : {program, spaced})
    write_script(p,
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.tmp\necho end >> "
                 "args.tmp\nmv args.tmp args\n");
  const struct {
    std::string path;
    std::string args;
  } rows[] = {
      {"'" + program.string() + "' /min --log \"a b.log\" '$HOME'",
       "/min\n--log\na b.log\n$HOME\n"},
      {program.string(), ""},
      {spaced.string(), ""},
      {"'" + spaced.string() + "' -q", "-q\n"},
  };
  for (const auto& row : rows) {
    SystemProcessStarter().start(row.path);
    ASSERT_TRUE(appears(folder / "args")) << row.path;
    EXPECT_EQ(testing::read_file((folder / "args").string()), row.args + "end\n") << row.path;
    fs::remove(folder / "args");
  }
}

TEST(SystemProcessStarter, PathThatCannotBeStartedIsAnError) {
  testing::TempDir dir;
  const fs::path plain = dir.path() / "notes.txt";
  testing::write_file(plain.string(), "#!/bin/sh\ntouch started\n");
  const fs::path injected = dir.path() / "injected";
  const struct {
    const char* name;
    std::string path;
  } rows[] = {
      {"missing", (dir.path() / "TempKeeper.exe").string()},
      {"folder", dir.path().string()},
      {"not executable", plain.string()},
      {"empty", ""},
      {"shell syntax", (dir.path() / "tk").string() + "; touch " + injected.string()},
      {"an open quote", "'" + (dir.path() / "tk").string()},
  };
  for (const auto& row : rows) {
    try {
      SystemProcessStarter().start(row.path);
      ADD_FAILURE() << row.name << " started";
    } catch (const ControlError& e) {
      EXPECT_EQ(
          std::string(e.what()).rfind("Не удалось запустить ТемпКипер: " + row.path + ": ", 0), 0u)
          << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(injected));
  EXPECT_FALSE(fs::exists(dir.path() / "started"));
}

#endif

}  // namespace
}  // namespace fluvert
