// The [web] section of fluvert.ini beside the command line.
#include "frontends/web/web_config.h"

#include <gtest/gtest.h>

#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert::web {
namespace {

TEST(WebConfig, TheCommandLineAndTheFileTogether) {
  const struct {
    const char* name;
    std::string ini;
    std::string address;  // --web
    bool control;         // --web-control
    WebConfig want;
  } cases[] = {
      {"nothing", "", "", false, {"", false, false}},
      {"file alone",
       "[web]\naddress = 0.0.0.0:8080\ncontrol = yes\n",
       "",
       false,
       {"0.0.0.0:8080", false, true}},
      {"command line wins the address",
       "[web]\naddress = 0.0.0.0:8080\n",
       "127.0.0.1:9000",
       false,
       {"127.0.0.1:9000", false, false}},
      {"either yes holds",
       "[web]\ncontrol = no\n",
       "127.0.0.1:9000",
       true,
       {"127.0.0.1:9000", false, true}},
      {"token asked in the file",
       "[web]\nrequire_token = on\n",
       "127.0.0.1:9000",
       false,
       {"127.0.0.1:9000", true, false}},
      {"another section is not read", "[mqtt]\ncontrol = yes\n", "", false, {"", false, false}},
  };
  for (const auto& k : cases) {
    testing::TempDir dir;
    testing::write_file(dir.file("fluvert.ini"), k.ini);
    // The token argument is false in each row, so the row that wants a token can get it only from
    // the file.
    const WebConfig w = web_config(k.address, false, k.control, dir.file("fluvert.ini"));
    EXPECT_EQ(w.address, k.want.address) << k.name;
    EXPECT_EQ(w.require_token, k.want.require_token) << k.name;
    EXPECT_EQ(w.control, k.want.control) << k.name;
  }
}

TEST(WebConfig, AValueThatIsNeitherYesNorNoIsSaidWithItsFile) {
  testing::TempDir dir;
  testing::write_file(dir.file("fluvert.ini"), "[web]\ncontrol = maybe\n");
  try {
    web_config("", false, false, dir.file("fluvert.ini"));
    // Reached only if nothing was thrown; without it an accepted "maybe" would pass unnoticed.
    FAIL() << "accepted";
  } catch (const ControlError& e) {
    EXPECT_NE(std::string(e.what()).find("fluvert.ini: [web] control = maybe"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace fluvert::web
