// The MQTT password file on Windows: its first line, and a clear refusal
// that never shows the password.
#include <gtest/gtest.h>

#include <fstream>

#include "frontends/mqtt/config.h"
#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert::mqtt {
namespace {

// The bytes to put in the file and the password expected from them; name labels the case in the
// test's output.
struct Case {
  const char* name;
  std::string content;
  std::string password;
};

class PasswordFile : public ::testing::TestWithParam<Case> {};

TEST_P(PasswordFile, TakesTheFirstLine) {
  testing::TempDir dir;
  // Written in binary so that each case's line end reaches the disk unchanged, and closed with the
  // statement, before the read below.
  std::ofstream(dir.file("pw"), std::ios::binary) << GetParam().content;
  EXPECT_EQ(read_password_file(dir.file("pw")), GetParam().password);
}

// A "\r" before the line end is not part of the password, text after the first line is ignored,
// and an empty file yields an empty password instead of an error.
INSTANTIATE_TEST_SUITE_P(Lines, PasswordFile,
                         ::testing::Values(Case{"Bare", "s3cret", "s3cret"},
                                           Case{"WindowsLineEnd", "s3cret\r\nnext\r\n", "s3cret"},
                                           Case{"UnixLineEnd", "s3cret\nnext", "s3cret"},
                                           Case{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordFile, RefusesWhatIsNoFile) {
  testing::TempDir dir;
  for (const std::string& path : {dir.file("none"), dir.path().string(), std::string("NUL")}) {
    try {
      read_password_file(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const ControlError& e) {
      // The refusal has to name the path, so that the user can see which setting to correct.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace fluvert::mqtt
