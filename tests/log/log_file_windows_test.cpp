// The log on Windows, where TempKeeper holds it open for writing: the reader
// must share it so that neither side is refused, whatever sharing the
// logger grants.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "log/log_file.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

bool append(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

TEST(LogFileWindows, IsReadWhileTheLoggerWritesItAndLetsTheLoggerDeleteIt) {
  const struct {
    const char* name;
    DWORD logger_shares;
  } rows[] = {
      {"read", FILE_SHARE_READ},
      {"read and write", FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"read and delete", FILE_SHARE_READ | FILE_SHARE_DELETE},
  };
  for (const auto& row : rows) {
    testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "keeper.log";
    HANDLE logger = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, row.logger_shares, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(logger, INVALID_HANDLE_VALUE) << row.name;
    ASSERT_TRUE(append(logger, "12:00:00\r\n")) << row.name;

    LogFile log;
    ASSERT_TRUE(log.open(path.string())) << row.name;
    ASSERT_TRUE(append(logger, "12:00:02\r\n")) << row.name << ": the logger cannot append";
    long long size = 0;
    ASSERT_TRUE(log.size(size)) << row.name;
    ASSERT_EQ(size, 20) << row.name;
    std::string last(10, '\0');
    ASSERT_TRUE(log.read_at(10, last.data(), last.size())) << row.name;
    EXPECT_EQ(last, "12:00:02\r\n") << row.name;
    CloseHandle(logger);

    // The logger starts a new log while the reader still holds the old one.
    EXPECT_TRUE(DeleteFileW(path.wstring().c_str())) << row.name;
  }
}

}  // namespace
}  // namespace fluvert
