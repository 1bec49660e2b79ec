// The program itself on a broker: killed without a chance to say goodbye,
// it is shown "offline" by its last will, which is what Home Assistant
// shows after a crash or a pulled cable.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "tests/mqtt/broker.h"

namespace fluvert {
namespace {

using namespace testing;

TEST(MqttProgram, AKilledControllerIsShownOfflineByTheBroker) {
  Broker broker;
  TempDir dir;
  Subscriber sub(broker.port(), "#");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  pid_t pid = spawn(
      {FLUVERT_PROGRAM, "--port=none", "--mqtt", "127.0.0.1:" + std::to_string(broker.port())},
      dir.file("fluvert.out"), {"QT_QPA_PLATFORM=offscreen"});
  std::filesystem::current_path(was);

  ASSERT_TRUE(eventually([&] { return sub.last("fluvert/status") == "online"; }))
      << read_file(dir.file("fluvert.out"));
  // Loaded and stopped: the first snapshot and the device are there.
  ASSERT_TRUE(eventually(
      [&] { return sub.last("fluvert/state").find("\"running\":false") != std::string::npos; }));
  EXPECT_FALSE(sub.last("homeassistant/button/fluvert/stop/config").empty());

  stop_child(pid, SIGKILL);
  ASSERT_TRUE(eventually([&] { return sub.last("fluvert/status") == "offline"; }));
  EXPECT_TRUE(sub.on("fluvert/status").back().payload == "offline");
}

// A controller started in a folder of its own with the [mqtt] lines given.
struct Column {
  Column(int port, const std::string& mqtt_lines) {
    write_file(dir.file("fluvert.ini"),
               "[mqtt]\nhost = 127.0.0.1\nport = " + std::to_string(port) + "\n" + mqtt_lines);
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    pid = spawn({FLUVERT_PROGRAM, "--port=none"}, dir.file("fluvert.out"),
                {"QT_QPA_PLATFORM=offscreen"});
    std::filesystem::current_path(was);
  }
  ~Column() { stop_child(pid); }
  std::string journal() const {
    std::string all;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir.path() / "journal", ec))
      all += read_file(f.path().string());
    return all;
  }
  TempDir dir;
  pid_t pid = -1;
};

TEST(MqttProgram, TwoColumnsApartByTheirDeviceIdStayConnectedAndAreStoppedApart) {
  Broker broker;
  Subscriber sub(broker.port(), "#");
  Column a(broker.port(), "device_id = still_a\n");
  Column b(broker.port(), "device_id = still_b\n");
  ASSERT_TRUE(eventually([&] {
    return sub.last("still_a/status") == "online" && sub.last("still_b/status") == "online";
  })) << read_file(a.dir.file("fluvert.out"));
  // Were they throwing each other off, each would say "online" again on
  // every new session.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(sub.on("still_a/status").size(), 1u);
  EXPECT_EQ(sub.on("still_b/status").size(), 1u);
  EXPECT_TRUE(sub.on("fluvert/state").empty()) << "the default topic of no column";

  // Both start stopped: the STOP reaches the one it names, which keeps the
  // reason of its stop and says so in its journal.
  const std::string already = "команда STOP: система уже остановлена";
  sub.publish("still_a/command", "STOP");
  EXPECT_TRUE(eventually([&] { return a.journal().find(already) != std::string::npos; }));
  EXPECT_EQ(b.journal().find(already), std::string::npos);
  EXPECT_EQ(sub.last("still_a/state").find("Остановлено удалённо"), std::string::npos);
  // Both have their own device in Home Assistant.
  EXPECT_FALSE(sub.last("homeassistant/button/still_a/stop/config").empty());
  EXPECT_FALSE(sub.last("homeassistant/button/still_b/stop/config").empty());
  EXPECT_EQ(a.journal().find("в те же темы"), std::string::npos);
}

TEST(MqttProgram, TwoColumnsOnOneClientIdBackOffAndSayWhy) {
  Broker broker;
  Subscriber sub(broker.port(), "#");
  Column a(broker.port(), "device_id = still_a\nclient_id = same\n");
  Column b(broker.port(), "device_id = still_b\nclient_id = same\n");
  const std::string said = "MQTT: брокер снова и снова закрывает подключение";
  ASSERT_TRUE(eventually(
      [&] {
        return a.journal().find(said) != std::string::npos ||
               b.journal().find(said) != std::string::npos;
      },
      std::chrono::seconds(20)));
  // The waits grow: over these seconds the two take far fewer sessions than
  // one a second each.
  const auto sessions = [&] {
    return sub.on("still_a/status").size() + sub.on("still_b/status").size();
  };
  const std::size_t before = sessions();
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_LE(sessions() - before, 8u) << "sessions in 6 s";
}

}  // namespace
}  // namespace fluvert
