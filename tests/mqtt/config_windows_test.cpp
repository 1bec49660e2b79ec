// The MQTT configuration on Windows: the password file's first line with a
// clear refusal that never shows the password, and TLS refused at the start
// by a build whose libmosquitto has none.
#include <gtest/gtest.h>

#include <fstream>

#include "frontends/mqtt/config.h"
#include "frontends/mqtt/texts.h"
#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert::mqtt {
namespace {

// One input and its outcome: name becomes the test's suffix, content is the file's exact bytes,
// password is what must come back.
struct Case {
  const char* name;
  std::string content;
  std::string password;
};

class PasswordFile : public ::testing::TestWithParam<Case> {};

TEST_P(PasswordFile, TakesTheFirstLine) {
  testing::TempDir dir;
  // Binary mode keeps the bytes as given; in text mode Windows would write "\n" as "\r\n" and the
  // UnixLineEnd case would test the other line end. The temporary stream closes at the end of this
  // statement, so the file is complete before it is read.
  std::ofstream(dir.file("pw"), std::ios::binary) << GetParam().content;
  EXPECT_EQ(read_password_file(dir.file("pw")), GetParam().password);
}

INSTANTIATE_TEST_SUITE_P(Lines, PasswordFile,
                         ::testing::Values(Case{"Bare", "s3cret", "s3cret"},
                                           Case{"WindowsLineEnd", "s3cret\r\nnext\r\n", "s3cret"},
                                           Case{"UnixLineEnd", "s3cret\nnext", "s3cret"},
                                           Case{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordFile, RefusesWhatIsNoFile) {
  testing::TempDir dir;
  // A missing file, a directory and the NUL device. NUL can be opened and reads as empty, and an
  // empty regular file is accepted above, so neither a successful open nor an empty read tells it
  // apart.
  for (const std::string& path : {dir.file("none"), dir.path().string(), std::string("NUL")}) {
    try {
      read_password_file(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const ControlError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(MqttTls, IsRefusedAtTheStartWhereTheLibraryHasNone) {
  testing::TempDir dir;
  const std::string ini = dir.file("fluvert.ini");
  testing::write_file(ini, "[mqtt]\nhost = ha.lan\ntls = on\n");
#if defined(FLUVERT_MQTT_WITHOUT_TLS)
  try {
    load_config("", "", ini);
    ADD_FAILURE() << "tls = on accepted";
  } catch (const ControlError& e) {
    EXPECT_EQ(std::string(e.what()), kNoTls);
  }
#else
  EXPECT_TRUE(load_config("", "", ini)->tls);
#endif
  // With tls = off both kinds of build load the same file. It names no port, so 1883 is the
  // default for a plain connection.
  testing::write_file(ini, "[mqtt]\nhost = ha.lan\ntls = off\n");
  EXPECT_EQ(load_config("", "", ini)->port, 1883);
}

}  // namespace
}  // namespace fluvert::mqtt
