// A log removed or moved aside while its writer runs is made anew at its
// path: the reader, which looks at the path, sees the next line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "log/log_appender.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

TEST(LogAppender, ALogRemovedOrMovedAsideIsMadeAnewAtItsPath) {
  struct Case {
    const char* name;
    void (*away)(const std::string& path);
  } cases[] = {
      {"removed", [](const std::string& p) { std::filesystem::remove(p); }},
      {"moved aside", [](const std::string& p) { std::filesystem::rename(p, p + ".1"); }},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string path = dir.file("keeper.log");
    LogAppender log(path);
    std::string error;
    ASSERT_TRUE(log.append("a\r\n", error)) << error;
    c.away(path);
    ASSERT_TRUE(log.append("b\r\n", error)) << error;
    ASSERT_TRUE(log.append("c\r\n", error)) << error;
    EXPECT_EQ(testing::read_file(path), "b\r\nc\r\n") << c.name;
  }
}

}  // namespace
}  // namespace fluvert
