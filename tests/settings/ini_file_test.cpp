#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

TEST(IniFile, SectionsKeysCommentsAndRepeatedKeys) {
  const IniFile ini = IniFile::parse(
      "# comment\n[mqtt]\nhost = 127.0.0.1\r\nport=1883\n; another\n\n"
      "[outputs]\noutput = modbus-tcp:127.0.0.1:1502\noutput = gpio:gpiochip0:1,2\n",
      "fluvert.ini");
  EXPECT_EQ(ini.get("mqtt", "host"), "127.0.0.1");
  EXPECT_EQ(ini.get("mqtt", "port"), "1883");
  EXPECT_FALSE(ini.get("mqtt", "user").has_value());
  EXPECT_EQ(ini.all("outputs", "output"),
            (std::vector<std::string>{"modbus-tcp:127.0.0.1:1502", "gpio:gpiochip0:1,2"}));
  EXPECT_TRUE(ini.has_section("outputs"));
  EXPECT_FALSE(ini.has_section("web"));
}

TEST(IniFile, ABadLineNamesFileAndLineAndAMissingFileIsEmpty) {
  try {
    IniFile::parse("[mqtt]\nhost\n", "fluvert.ini");
    FAIL();
  } catch (const ControlError& e) {
    EXPECT_NE(std::string(e.what()).find("fluvert.ini:2"), std::string::npos);
  }
  testing::TempDir dir;
  EXPECT_FALSE(IniFile::read(dir.file("fluvert.ini")).has_section("mqtt"));
}

}  // namespace
}  // namespace fluvert
