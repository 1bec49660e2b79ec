// The program itself on a broker: killed without a chance to say goodbye,
// it is shown "offline" by its last will, which is what Home Assistant
// shows after a crash or a pulled cable.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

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

}  // namespace
}  // namespace fluvert
