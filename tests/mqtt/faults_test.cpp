// A broker that is not there, or that takes the connection and never
// answers: the ticks go on as if there were no MQTT, and News says once
// that MQTT is lost and once that it is back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/mqtt/column.h"
#include "tests/support/threads.h"

namespace fluvert {
namespace {

using testing::eventually;

// Listens on 127.0.0.1 and lets the kernel take every connection, but never
// reads a byte or answers one.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class MqttFaults : public testing::MqttColumn {};

TEST_F(MqttFaults, ABrokerThatNeverAnswersLeavesEveryTickOnTime) {
  relays = {{2, "cmnd/valve/POWER1", "ON", "OFF"}};
  temperatures = [](int tick) {
    return std::array<std::string, 5>{"70.0", tick % 4 < 2 ? "76.0" : "78.0", "60.0", "20.0",
                                      "21.0"};
  };
  SilentListener silent;
  attach(silent.port());
  start();
  // Tick on while the client waits for an answer that never comes, until it
  // gives the connection up (after its keepalive of 5 s).
  const std::string lost = "MQTT: нет связи с брокером 127.0.0.1:" + std::to_string(silent.port());
  ASSERT_TRUE(eventually(
      [&] {
        run_for(2000);
        posted.run(c);
        return said(lost) > 0;
      },
      std::chrono::seconds(30)));
  run_for(20 * 2000);
  posted.run(c);
  ASSERT_GE(tick_times.size(), 20u);
  for (std::size_t i = 1; i < tick_times.size(); ++i)
    EXPECT_EQ(tick_times[i] - tick_times[i - 1], 2000);
  // The valve went on switching the port all along.
  int valve_edges = 0;
  for (std::size_t i = 1; i < rig.trace.rows.size(); ++i)
    valve_edges += (rig.trace.rows[i].byte ^ rig.trace.rows[i - 1].byte) & 1;
  EXPECT_GE(valve_edges, 10);
  EXPECT_EQ(said(lost), 1);
  for (const auto& e : events.events) EXPECT_EQ(e.text.find("Unknown error"), std::string::npos);
}

TEST_F(MqttFaults, ABrokerDownAtStartIsSaidOnceAndSoIsItsComingBack) {
  const int port = testing::free_port();
  attach(port);
  start();
  const std::string lost = "MQTT: нет связи с брокером 127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(run_posted([&] { return said(lost) > 0; }));
  // Further attempts fail meanwhile; News says it once.
  run_for(4000);
  posted.run(c);
  EXPECT_EQ(said(lost), 1);

  testing::Broker broker(port);
  testing::Subscriber sub(port, "fluvert/#");
  ASSERT_TRUE(
      run_posted([&] { return said("MQTT: связь с брокером восстановлена 127.0.0.1") > 0; }));
  run_for(2000);
  EXPECT_TRUE(eventually([&] {
    return sub.last("fluvert/status") == "online" &&
           sub.last("fluvert/state").find("\"running\":true") != std::string::npos;
  }));
  EXPECT_EQ(said(lost), 1);
}

// Publishes without waiting for anything: a client that floods a topic. It
// leaves once the broker has taken its last message (QoS 1), so that a
// disconnect does not cut the flood short.
class Flooder {
 public:
  explicit Flooder(int port) {
    mosquitto_lib_init();
    m_ = mosquitto_new(nullptr, true, this);
    mosquitto_int_option(m_, MOSQ_OPT_SEND_MAXIMUM, 65535);
    mosquitto_publish_callback_set(m_, [](mosquitto*, void* self, int mid) {
      auto* f = static_cast<Flooder*>(self);
      std::lock_guard lock(f->mu_);
      if (mid == f->last_mid_) f->last_taken_ = true;
    });
    if (mosquitto_connect(m_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
      throw std::runtime_error("flooder cannot connect");
    mosquitto_loop_start(m_);
  }
  ~Flooder() {
    eventually([this] { return last_taken_.load(); }, std::chrono::seconds(30));
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
  }
  void send(const std::string& topic, const std::string& payload) {
    mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                      0, false);
  }
  void send_last(const std::string& topic, const std::string& payload) {
    int mid = 0;
    mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                      false);
    last_mid_ = mid;
  }

 private:
  mosquitto* m_ = nullptr;
  std::mutex mu_;
  int last_mid_ = -1;
  std::atomic<bool> last_taken_{false};
};

TEST_F(MqttFaults, AFloodOnTheCommandTopicCostsTheEventThreadAFewEventsAndStillStops) {
  testing::Broker broker;
  testing::Subscriber sub(broker.port(), "fluvert/status");
  attach(broker.port());
  start();
  ASSERT_TRUE(eventually([&] { return sub.last("fluvert/status") == "online"; }));
  run_for(2000);
  posted.run(c);
  const std::size_t journaled = events.events.size();
  testing::Subscriber watch(broker.port(), "fluvert/command");
  {
    // The event thread is busy meanwhile: nothing posted runs.
    Flooder flood(broker.port());
    for (int i = 0; i < 10000; ++i) flood.send("fluvert/command", "x" + std::to_string(i));
    for (int i = 0; i < 1000; ++i) flood.send("fluvert/command", "STOP");
    for (int i = 0; i < 10000; ++i) flood.send("fluvert/command", "y" + std::to_string(i));
    flood.send_last("fluvert/command", "last");
  }
  // The broker has handed out the whole flood when its last message reaches
  // a subscriber; the front end, a subscriber too, has it moments later.
  ASSERT_TRUE(eventually([&] { return watch.last("fluvert/command") == "last"; },
                         std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int handlers = posted.run(c);
  EXPECT_FALSE(s.Timer1.enabled());
  EXPECT_EQ(s.stop_reason, "Остановлено удалённо");
  // The first ignored payload's line, one stop for a thousand, a sign of life.
  EXPECT_LE(handlers, 4) << "handlers run on the event thread";
  int lines = 0;
  for (std::size_t i = journaled; i < events.events.size(); ++i)
    lines += events.events[i].text.starts_with("MQTT: команда не выполнена");
  EXPECT_EQ(lines, 1) << "one line for the first, then one a minute";
}

// The event thread stands still (a hung handler) while the client's thread
// goes on answering the broker: "offline" within three tick periods, and
// "online" again with the next snapshot.
TEST_F(MqttFaults, AFrozenEventThreadIsShownOfflineAndBackOnline) {
  s.Interval.set(1);
  apply_settings(c);
  testing::Broker broker;
  testing::Subscriber sub(broker.port(), "fluvert/status");
  attach(broker.port());
  start();
  ASSERT_TRUE(eventually([&] { return sub.last("fluvert/status") == "online"; }));
  const auto froze = std::chrono::steady_clock::now();
  // Nothing is run on the event thread from here: no tick, no posted handler.
  ASSERT_TRUE(eventually([&] { return sub.last("fluvert/status") == "offline"; },
                         std::chrono::seconds(10)));
  const auto took = std::chrono::steady_clock::now() - froze;
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::milliseconds(3 * 1000 + 2000));
  run_for(1000);
  EXPECT_TRUE(eventually([&] { return sub.last("fluvert/status") == "online"; }));
  EXPECT_EQ(sub.on("fluvert/status").size(), 3u);
}

// Snapshots that keep coming move the sign of life's time on, and their
// states' acknowledgements are read as the next goes out: MQTT's thread
// sleeps through them, and the column stays "online".
TEST_F(MqttFaults, SnapshotsInTimeLetMqttsThreadSleep) {
  s.Interval.set(1);
  apply_settings(c);
  adjust = [](mqtt::Config& m) { m.keepalive_s = 60; };  // its own passes come later
  testing::Broker broker;
  testing::Subscriber sub(broker.port(), "fluvert/status");
  const auto before = testing::threads();
  attach(broker.port());
  start();
  ASSERT_TRUE(eventually([&] { return sub.last("fluvert/status") == "online"; }));
  const std::string tid = testing::new_thread(before);
  ASSERT_FALSE(tid.empty());
  for (int i = 0; i < 3; ++i) {  // the session's start is over
    run_for(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  const long woken_before = testing::woken(tid);
  for (int i = 0; i < 10; ++i) {  // three tick periods, a snapshot apart as events are
    publish_status(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_LE(testing::woken(tid) - woken_before, 1);
  EXPECT_EQ(sub.on("fluvert/status").size(), 1u);
}

}  // namespace
}  // namespace fluvert
