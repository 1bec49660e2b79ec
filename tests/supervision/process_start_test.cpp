#include "supervision/process_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "state/errors.h"
#include "tests/support/fakes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>

#include <cerrno>
#endif

namespace fluvert {
namespace {

namespace fs = std::filesystem;

// Reads a whole file by its path, whatever letters the path holds.
std::string read_path(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The one place a test waits for a real process: a bounded poll of at most
// five seconds.
bool appears(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(file) && !read_path(file).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

#ifndef _WIN32

void write_executable(const fs::path& path, const std::string& bytes) {
  testing::write_file(path.string(), bytes);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

void write_script(const fs::path& path, const std::string& body) {
  write_executable(path, "#!/bin/sh\n" + body);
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

// Each failure names the path and the system's reason. The last rows pass
// every look before the start and fail only in the exec itself, so their
// reason must come back from the started child.
TEST(SystemProcessStarter, PathThatCannotBeStartedIsAnError) {
  testing::TempDir dir;
  const fs::path plain = dir.path() / "notes.txt";
  testing::write_file(plain.string(), "#!/bin/sh\ntouch started\n");
  const fs::path injected = dir.path() / "injected";
  const fs::path no_interpreter = dir.path() / "keeper-script";
  write_executable(no_interpreter, "#!" + (dir.path() / "no-shell").string() + "\n");
  const fs::path not_a_program = dir.path() / "keeper-data";
  write_executable(not_a_program, "\x01\x02 not a program\n");
  const auto reason = [](int err) { return std::generic_category().message(err); };
  const struct {
    const char* name;
    std::string path;
    std::string reason;  // empty: any
  } rows[] = {
      {"missing", (dir.path() / "TempKeeper.exe").string(), reason(ENOENT)},
      {"folder", dir.path().string(), reason(EISDIR)},
      {"not executable", plain.string(), reason(EACCES)},
      {"empty", "", ""},
      {"shell syntax", (dir.path() / "tk").string() + "; touch " + injected.string(), ""},
      {"an open quote", "'" + (dir.path() / "tk").string(), ""},
      {"its interpreter is missing", no_interpreter.string(), reason(ENOENT)},
      {"not a program", not_a_program.string(), reason(ENOEXEC)},
  };
  for (const auto& row : rows) {
    try {
      SystemProcessStarter().start(row.path);
      ADD_FAILURE() << row.name << " started";
    } catch (const ControlError& e) {
      const std::string prefix = "Не удалось запустить ТемпКипер: " + row.path + ": ";
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(prefix, 0), 0u) << row.name << ": " << text;
      EXPECT_GT(text.size(), prefix.size()) << row.name << ": no reason";
      if (!row.reason.empty()) {
        EXPECT_EQ(text.substr(prefix.size()), row.reason) << row.name;
      }
    }
    // A failed start leaves no child behind.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << row.name;
  }
  EXPECT_FALSE(fs::exists(injected));
  EXPECT_FALSE(fs::exists(dir.path() / "started"));
}

#else

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The stand-in TempKeeper built beside the tests.
fs::path tempkeeper_standin() {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return fs::path(std::wstring(exe, n)).parent_path() / "standins" / "tempkeeper" /
         "tempkeeper.exe";
}

// What the stand-in wrote about its start: "folder ...", "show ...",
// "command ..." lines.
std::string line_of(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

// Paths as operators have them: spaces, Cyrillic letters, and shell syntax
// that cmd.exe would run. The program starts in its own folder, minimised,
// with its own path, quoted, at the head of its command line, and the
// starter does not wait for it to end.
TEST(SystemProcessStarter, StartsTheProgramInItsOwnFolderMinimisedWithoutWaitingOrAShell) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"Temp. Keeper Тест & mkdir injected");
  fs::create_directory(folder);
  // A Path that names a file as a whole is that file; a quoted program may
  // be followed by arguments, which reach it as written.
  const struct {
    const char8_t* name;
    std::string arguments;
  } rows[] = {
      {u8"TempKeeper.exe", ""},
      {u8"Темп Кипер.exe", ""},
      {u8"tk & mkdir injected & tk.exe", ""},
      {u8"TempKeeper.exe", "--log \"keeper log.txt\" & mkdir injected"},
  };
  for (const auto& row : rows) {
    const fs::path program = folder / fs::path(row.name);
    if (!fs::exists(program)) fs::copy_file(tempkeeper_standin(), program);
    const std::string path =
        row.arguments.empty() ? utf8(program) : "\"" + utf8(program) + "\" " + row.arguments;
    SystemProcessStarter().start(path);

    ASSERT_TRUE(appears(folder / "started.txt")) << path;
    EXPECT_FALSE(fs::exists(folder / "done.txt")) << "the starter waited for the program";
    const std::string started = read_path(folder / "started.txt");
    EXPECT_TRUE(fs::equivalent(fs::u8path(line_of(started, "folder")), folder)) << started;
    EXPECT_EQ(line_of(started, "show"), std::to_string(SW_SHOWMINIMIZED));
    EXPECT_EQ(line_of(started, "command"), "\"" + utf8(fs::absolute(program)) + "\"" +
                                               (row.arguments.empty() ? "" : " " + row.arguments));

    testing::write_file((dir.path() / "release").string(), "");
    fs::rename(dir.path() / "release", folder / "release.txt");
    ASSERT_TRUE(appears(folder / "done.txt"));
    for (const char* file : {"started.txt", "release.txt", "done.txt"}) fs::remove(folder / file);
  }
  EXPECT_FALSE(fs::exists(folder / "injected"));
  EXPECT_FALSE(fs::exists(dir.path() / "injected"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
}

TEST(SystemProcessStarter, PathThatCannotBeStartedIsAnErrorWithTheSystemsReason) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"Темп Кипер");
  fs::create_directory(folder);
  std::ofstream(folder / "notes.txt") << "not a program";
  const struct {
    const char* name;
    std::string path;
  } rows[] = {
      {"missing", utf8(folder / "TempKeeper.exe")},
      {"folder", utf8(folder)},
      {"not a program", utf8(folder / "notes.txt")},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    try {
      SystemProcessStarter().start(row.path);
      ADD_FAILURE() << row.name << " started";
    } catch (const ControlError& e) {
      const std::string prefix = "Не удалось запустить ТемпКипер: " + row.path + ": ";
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(prefix, 0), 0u) << row.name << ": " << text;
      EXPECT_GT(text.size(), prefix.size()) << row.name << ": no reason";
    }
  }
}

#endif

}  // namespace
}  // namespace fluvert
