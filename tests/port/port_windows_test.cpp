// The real port writers of Windows, loading and calling stand-in libraries
// built beside the tests (standins/<kind>/), through LPT_set's fallback.
#include "port/port_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/lpt.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

#if defined(_WIN64)
const char* const kSecondLibrary = "inpoutx64.dll";
#else
const char* const kSecondLibrary = "inpout32.dll";
#endif
const std::string kMessageA = "LPT driver error\r\ndlportio.dll";
const std::string kMessageB = std::string("LPT driver error\r\n") + kSecondLibrary;
const std::string kMessageC =
    std::string("LPT driver error\r\nIstall dlportio.dll or ") + kSecondLibrary;

fs::path standins() {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return fs::path(std::wstring(exe, n)).parent_path() / "standins";
}

// The libraries of one case in a folder of their own; they record their
// calls into the same calls.txt, in the order they were made.
class LibraryFolder {
 public:
  enum class Where { AddedForTheProcess, WorkingFolderOnly };
  LibraryFolder(const std::vector<std::string>& kinds, Where where) : where_(where) {
    for (const auto& kind : kinds) add(kind);
    if (where_ == Where::AddedForTheProcess) {
      cookie_ = AddDllDirectory(dir_.path().wstring().c_str());
    } else {
      previous_ = fs::current_path();
      fs::current_path(dir_.path());
    }
  }
  ~LibraryFolder() {
    if (cookie_) RemoveDllDirectory(cookie_);
    if (!previous_.empty()) fs::current_path(previous_);
  }
  // A library installed while the program runs.
  void add(const std::string& kind) {
    for (const auto& file : fs::directory_iterator(standins() / kind))
      if (file.path().extension() == ".dll")
        fs::copy_file(file.path(), dir_.path() / file.path().filename());
  }
  bool ready() const { return where_ == Where::WorkingFolderOnly || cookie_; }
  std::string calls() const { return testing::read_file((dir_.path() / "calls.txt").string()); }

 private:
  testing::TempDir dir_;
  Where where_;
  DLL_DIRECTORY_COOKIE cookie_ = nullptr;
  fs::path previous_;
};

void set_pins(ControlState& s, const std::string& levels) {
  for (int k = 0; k <= 7; ++k) s.pin(k) = std::string(1, levels[k]);
}

struct Case {
  const char* name;
  std::vector<std::string> kinds;  // folders under standins/
  LibraryFolder::Where where;
  const char* state;  // port_state after both writes
  Texts messages;
  std::string calls;
};

std::string dl(int byte) { return "DlPortWritePortUchar 888 " + std::to_string(byte) + "\n"; }
std::string out(int byte) { return "Out32 888 " + std::to_string(byte) + "\n"; }

class RealWriters : public ::testing::TestWithParam<Case> {};

// Two writes, 5 and then 6: the first shows how the writers fall back, the
// second that the first library is tried again and what follows.
TEST_P(RealWriters, FallBackAsThePortMessagesDescribe) {
  const Case& c = GetParam();
  LibraryFolder folder(c.kinds, c.where);
  ASSERT_TRUE(folder.ready());
  testing::Rig rig;
  DlPortIoWriter first;
  InpOut32Writer second;
  rig.c().port_first = &first;
  rig.c().port_second = &second;

  set_pins(rig.s(), "10100000");
  LPT_set(rig.c());
  set_pins(rig.s(), "01100000");
  LPT_set(rig.c());

  EXPECT_EQ(rig.s().port_state, c.state);
  EXPECT_EQ(rig.op.messages, c.messages);
  EXPECT_EQ(folder.calls(), c.calls);
  EXPECT_EQ(testing::pin_text(rig.s()), "01100000");
}

const Case kCases[] = {
    {"BothLibraries",
     {"dlportio", "inpout"},
     LibraryFolder::Where::AddedForTheProcess,
     "1",
     {},
     dl(5) + dl(6)},
    {"FirstMissing",
     {"inpout"},
     LibraryFolder::Where::AddedForTheProcess,
     "2",
     {kMessageA},
     out(5) + out(6)},
    {"FirstWithoutItsEntryPoint",
     {"dlportio-read-only", "inpout"},
     LibraryFolder::Where::AddedForTheProcess,
     "2",
     {kMessageA},
     out(5) + out(6)},
    {"FirstExecutesOutWithoutItsDriver",
     {"dlportio-out", "inpout"},
     LibraryFolder::Where::AddedForTheProcess,
     "2",
     {kMessageA},
     dl(5) + out(5) + dl(6) + out(6)},
    {"FirstWritesThroughANullPointer",
     {"dlportio-null", "inpout"},
     LibraryFolder::Where::AddedForTheProcess,
     "2",
     {kMessageA},
     dl(5) + out(5) + dl(6) + out(6)},
    {"FirstFaultsAndTheSecondIsMissing",
     {"dlportio-out"},
     LibraryFolder::Where::AddedForTheProcess,
     "3",
     {kMessageA, kMessageB, kMessageC},
     dl(5) + dl(6)},
    {"Neither",
     {},
     LibraryFolder::Where::AddedForTheProcess,
     "3",
     {kMessageA, kMessageB, kMessageC},
     ""},
    // A library dropped into the working folder must not stand in for the
    // port library: it is never loaded.
    {"BothOnlyInTheWorkingFolder",
     {"dlportio", "inpout"},
     LibraryFolder::Where::WorkingFolderOnly,
     "3",
     {kMessageA, kMessageB, kMessageC},
     ""},
};

INSTANTIATE_TEST_SUITE_P(StandInLibraries, RealWriters, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealWriters, ALibraryInstalledWhileTheProgramRunsIsTakenUpOnTheNextWrite) {
  LibraryFolder folder({}, LibraryFolder::Where::AddedForTheProcess);
  ASSERT_TRUE(folder.ready());
  DlPortIoWriter writer;
  EXPECT_FALSE(writer.write(kLptAddress, 1));
  folder.add("dlportio");
  EXPECT_TRUE(writer.write(kLptAddress, 2));
  EXPECT_EQ(folder.calls(), dl(2));
}

// A fault is caught every time, not once: the program goes on writing.
TEST(RealWriters, AFaultingLibraryIsSurvivedOnEveryCall) {
  LibraryFolder folder({"dlportio-null"}, LibraryFolder::Where::AddedForTheProcess);
  ASSERT_TRUE(folder.ready());
  DlPortIoWriter writer;
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(writer.write(kLptAddress, 1)) << i;
  EXPECT_EQ(folder.calls().size(), 100 * dl(1).size());
}

}  // namespace
}  // namespace fluvert
