// A broker that wants a user name and password: the password comes from its
// file, and a wrong one is refused by the broker and said once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/mqtt/column.h"

namespace fluvert {
namespace {

using testing::eventually;

class MqttLogin : public testing::MqttColumn {
 protected:
  MqttLogin() {
    const std::string users = dir.file("users");
    pid_t pid = testing::spawn({FLUVERT_MOSQUITTO_PASSWD, "-b", "-c", users, "column", "k0l0nna"},
                               dir.file("passwd.out"));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The broker reads it after it has dropped to its own user.
    ::chmod(users.c_str(), 0644);
    broker = std::make_unique<testing::Broker>(
        0, "allow_anonymous false\npassword_file " + users + "\n");
  }
  void log_in_with(const std::string& password) {
    testing::write_file(dir.file("pw"), password + "\n");
    ::chmod(dir.file("pw").c_str(), 0600);
    adjust = [this](mqtt::Config& m) {
      m.user = "column";
      m.password = mqtt::read_password_file(dir.file("pw"));
    };
  }
  testing::TempDir dir;
  std::unique_ptr<testing::Broker> broker;
};

TEST_F(MqttLogin, TheRightPasswordIsTakenAndAWrongOneRefusedOnce) {
  testing::Subscriber sub(broker->port(), "fluvert/#", "column", "k0l0nna");
  log_in_with("wrong");
  attach(broker->port());
  start();
  ASSERT_TRUE(run_posted([&] { return said("MQTT: брокер не принял подключение") > 0; }));
  // It goes on trying, and says nothing more.
  run_for(4000);
  posted.run(c);
  EXPECT_EQ(said("MQTT: брокер не принял подключение"), 1);
  EXPECT_EQ(said("MQTT: нет связи"), 0);
  EXPECT_TRUE(sub.seen().empty());
  for (const auto& e : events.events) {
    EXPECT_EQ(e.text.find("wrong"), std::string::npos) << e.text;
    // The broker's reason in words, whichever protocol told it.
    EXPECT_EQ(e.text.find("unknown reason"), std::string::npos) << e.text;
  }
  mqtt.reset();

  log_in_with("k0l0nna");
  attach(broker->port());
  EXPECT_TRUE(eventually([&] { return sub.last("fluvert/status") == "online"; }));
  // Without TLS the password crosses the network as it is: said at start.
  posted.run(c);
  EXPECT_EQ(said("MQTT: пароль уходит к брокеру открытым текстом (tls = off): 127.0.0.1:"), 2);
}

}  // namespace
}  // namespace fluvert
