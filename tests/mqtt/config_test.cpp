#include "frontends/mqtt/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert::mqtt {
namespace {

struct Case {
  const char* name;
  std::string option;  // --mqtt
  std::string ini;     // fluvert.ini, absent when empty
  std::string host;
  int port;
  std::string error;  // the start of the message when it fails
};

class MqttConfigs : public ::testing::TestWithParam<Case> {};

TEST_P(MqttConfigs, BrokerAddressAndErrors) {
  const Case& k = GetParam();
  testing::TempDir dir;
  const std::string ini = dir.file("fluvert.ini");
  if (!k.ini.empty()) testing::write_file(ini, k.ini);
  try {
    const auto c = load_config(k.option, "", ini);
    ASSERT_TRUE(k.error.empty()) << "accepted";
    if (k.host.empty()) {
      EXPECT_FALSE(c.has_value());
      return;
    }
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->host, k.host);
    EXPECT_EQ(c->port, k.port);
  } catch (const ControlError& e) {
    EXPECT_FALSE(k.error.empty()) << e.what();
    EXPECT_TRUE(std::string(e.what()).starts_with(k.error)) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttConfigs,
    ::testing::Values(
        Case{"NoOptionNoFileIsOff", "", "", "", 0, ""},
        Case{"AnotherSectionOnlyIsOff", "", "[outputs]\noutput = gpio:x\n", "", 0, ""},
        Case{"HostOnly", "broker.lan", "", "broker.lan", 1883, ""},
        Case{"HostAndPort", "127.0.0.1:1884", "", "127.0.0.1", 1884, ""},
        Case{"Ipv6InBrackets", "[::1]:1885", "", "::1", 1885, ""},
        Case{"OptionOverridesFile", "192.0.2.2", "[mqtt]\nhost = 192.0.2.1\nport = 1999\n",
             "192.0.2.2", 1999, ""},
        Case{"TlsChangesTheDefaultPort", "", "[mqtt]\nhost = ha.lan\ntls = on\n", "ha.lan", 8883,
             ""},
        Case{"PortZero", "h:0", "", "", 0, "MQTT: неверный порт брокера"},
        Case{"PortNotANumber", "h:18x3", "", "", 0, "MQTT: неверный порт брокера"},
        Case{"NoteAfterTheHost", "", "[mqtt]\nhost = ha.lan  # the broker\n", "", 0,
             "MQTT: неверный адрес брокера: ha.lan  # the broker"},
        Case{"SectionWithoutHost", "", "[mqtt]\nport = 1883\n", "", 0,
             "MQTT: не задан адрес брокера"},
        Case{"MisspeltKey", "", "[mqtt]\nhost = h\nbase_topik = x\n", "", 0,
             "MQTT: неизвестный ключ: base_topik"},
        Case{"WildcardInBaseTopic", "", "[mqtt]\nhost = h\nbase_topic = a/#\n", "", 0,
             "MQTT: неверная тема"},
        Case{"RelayOnPinTen", "", "[mqtt]\nhost = h\npin10 = cmnd/x/POWER\n", "", 0,
             "MQTT: реле можно"},
        Case{"PayloadsWithoutTopic", "", "[mqtt]\nhost = h\npin4_on = 1\n", "", 0,
             "MQTT: неверная тема"},
        Case{"DeviceIdWithSpace", "", "[mqtt]\nhost = h\ndevice_id = my column\n", "", 0,
             "MQTT: device_id"},
        Case{"RelayOnTheCommandTopic", "",
             "[mqtt]\nhost = h\ndevice_id = still\npin4 = still/command\n", "", 0,
             "MQTT: две настройки дают одну тему: pin4 still/command"},
        Case{"TwoPinsOneRelay", "", "[mqtt]\nhost = h\npin4 = cmnd/a/POWER\npin5 = cmnd/a/POWER\n",
             "", 0, "MQTT: две настройки дают одну тему: pin4, pin5"},
        Case{"BaseInsideDiscovery", "", "[mqtt]\nhost = h\nbase_topic = homeassistant/still\n", "",
             0, "MQTT: две настройки дают одну тему: base_topic"},
        Case{"RelayInsideDiscovery", "", "[mqtt]\nhost = h\npin2 = homeassistant/switch/x\n", "", 0,
             "MQTT: две настройки дают одну тему: pin2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MqttConfig, RelaysTopicsAndFilesBesideTheIni) {
  testing::TempDir dir;
  const std::string ini = dir.file("fluvert.ini");
  testing::write_file(dir.file("pw"), "s3cret\nsecond line\n");
  testing::write_file(dir.file("ca.crt"), "");
  ::chmod(dir.file("pw").c_str(), 0600);
  testing::write_file(ini,
                      "[mqtt]\nhost = ha.lan\nuser = column\npassword_file = pw\nca_file = ca.crt\n"
                      "base_topic = still/one\nclient_id = still-1\npin4 = cmnd/heater/POWER1\n"
                      "pin9 = esp/switch/pump/command\npin9_on = 1\npin9_off = 0\n");
  const auto c = load_config("", "", ini);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->password, "s3cret");
  EXPECT_EQ(c->client(), "still-1");
  EXPECT_EQ(c->ca_file, dir.file("ca.crt"));
  EXPECT_EQ(c->state_topic(), "still/one/state");
  EXPECT_EQ(c->command_topic(), "still/one/command");
  ASSERT_EQ(c->relays.size(), 2u);
  EXPECT_EQ(c->relays[0].topic, "cmnd/heater/POWER1");
  EXPECT_EQ(c->relays[0].on, "ON");
  EXPECT_EQ(c->relays[1].pin, 9);
  EXPECT_EQ(c->relays[1].off, "0");
  // Two columns apart by their device id alone are apart on the broker too.
  testing::write_file(ini, "[mqtt]\nhost = ha.lan\ndevice_id = still_b\n");
  const auto b = load_config("", "", ini);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->client(), "still_b");
  EXPECT_EQ(b->state_topic(), "still_b/state");
  EXPECT_EQ(b->command_topic(), "still_b/command");
  // A configuration file named on the command line must be there.
  EXPECT_THROW(load_config("", dir.file("other.ini"), ini), ControlError);
}

TEST(MqttConfig, TheWebPagesAddressForHomeAssistant) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"192.0.2.5:8080", "http://192.0.2.5:8080/"},
      {"[2001:db8::5]:8080", "http://[2001:db8::5]:8080/"},
      {"0.0.0.0:8080", ""},
      {"[::]:8080", ""}};
  for (const auto& [option, url] : cases) EXPECT_EQ(page_address(option), url) << option;
}

TEST(MqttConfig, APasswordFileOthersMayReadIsRefusedWithoutShowingIt) {
  testing::TempDir dir;
  const std::string pw = dir.file("pw");
  testing::write_file(pw, "s3cret");
  for (const mode_t mode : {0644, 0640, 0604}) {
    ::chmod(pw.c_str(), mode);
    try {
      read_password_file(pw);
      ADD_FAILURE() << std::oct << mode << " accepted";
    } catch (const ControlError& e) {
      EXPECT_NE(std::string(e.what()).find("600"), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
  }
  ::chmod(pw.c_str(), 0400);
  EXPECT_EQ(read_password_file(pw), "s3cret");
  EXPECT_THROW(read_password_file(dir.file("none")), ControlError);
  EXPECT_THROW(read_password_file(dir.path().string()), ControlError);
}

}  // namespace
}  // namespace fluvert::mqtt
