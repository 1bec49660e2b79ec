// The client against a real broker: a publish is written from the caller's
// thread, the client's own thread is woken only for what the socket could
// not take, our own messages do not come back on the topics we listen to,
// and a message too big for the socket still leaves whole.
#include "frontends/mqtt/client.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/mqtt/broker.h"
#include "tests/support/threads.h"

namespace fluvert::testing {
namespace {

using mqtt::Client;
using mqtt::Message;

struct Recorder : mqtt::ClientHandler {
  void connected() override { up = true; }
  void lost(const std::string&) override { up = false; }
  void refused(const std::string&) override {}
  void message(const std::string& topic, const std::string& payload, bool) override {
    std::lock_guard lock(mu);
    heard.push_back(topic + " " + payload);
    count.store(heard.size());
  }
  void published(int mid) override {
    std::lock_guard lock(mu);
    told.push_back(mid);
  }
  bool was_told(int mid) {
    std::lock_guard lock(mu);
    return std::find(told.begin(), told.end(), mid) != told.end();
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu);
    return heard;
  }
  // How many messages came, for a test to wait on without the lock: the
  // client's thread blocking on a lock the waiting test holds counts as one
  // more wake-up of that thread.
  size_t heard_count() const { return count.load(); }
  std::atomic<bool> up{false};
  std::atomic<size_t> count{0};
  std::mutex mu;
  std::vector<int> told;
  std::vector<std::string> heard;
};

mqtt::Config config(int port) {
  mqtt::Config c;
  c.host = "127.0.0.1";
  c.port = port;
  return c;
}

class MqttClient : public ::testing::Test {
 protected:
  Broker broker;
  Recorder handler;
};

TEST_F(MqttClient, StatesSpacedLikeEventsLeaveAtOnceWithoutWakingTheClientsThread) {
  Subscriber sub(broker.port(), "fluvert/state");
  const auto before = threads();
  Client client(config(broker.port()), handler);
  client.start();
  ASSERT_TRUE(eventually([&] { return handler.up.load(); }));
  const std::string tid = new_thread(before);
  ASSERT_FALSE(tid.empty());
  // Whatever the session's start asked of the thread is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const long woken_before = woken(tid);
  constexpr int kStates = 40;
  for (int i = 0; i < kStates; ++i) {
    const auto handed =
        client.publish({"fluvert/state", "{\"n\":" + std::to_string(i) + "}", 0, true});
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->left) << i;
    // Apart, as the events of a tick are: a hand-over would wake the thread
    // for each of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ASSERT_TRUE(eventually([&] { return sub.on("fluvert/state").size() == kStates; }));
  EXPECT_LE(woken(tid) - woken_before, 2) << "the client's thread was handed the messages";
  EXPECT_EQ(sub.last("fluvert/state"), "{\"n\":39}");
  // A QoS 1 message is still acknowledged through the handler.
  const auto acked = client.publish({"fluvert/status", "online", 1, true});
  ASSERT_TRUE(acked);
  EXPECT_FALSE(acked->left);
  EXPECT_TRUE(eventually([&] { return handler.was_told(acked->mid); }));
  client.stop({});
}

// A column listens on its own topics for another one publishing there.
TEST_F(MqttClient, OurOwnMessagesOnATopicWeListenToDoNotComeBackAnotherClientsDo) {
  Subscriber other(broker.port(), "nothing/here");
  const auto before = threads();
  Client client(config(broker.port()), handler);
  client.start();
  ASSERT_TRUE(eventually([&] { return handler.up.load(); }));
  const std::string tid = new_thread(before);
  ASSERT_FALSE(tid.empty());
  ASSERT_TRUE(client.subscribe("fluvert/state"));
  other.publish("fluvert/state", "{\"device_id\":\"b\",\"n\":0}");
  ASSERT_TRUE(eventually([&] { return handler.heard_count() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const long woken_before = woken(tid);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(client.publish({"fluvert/state", "{\"n\":" + std::to_string(i) + "}", 0, true}));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // Behind our last one at the broker.
  other.publish("fluvert/state", "{\"device_id\":\"b\",\"n\":1}");
  ASSERT_TRUE(eventually([&] { return handler.heard_count() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(handler.messages(),
            (std::vector<std::string>{"fluvert/state {\"device_id\":\"b\",\"n\":0}",
                                      "fluvert/state {\"device_id\":\"b\",\"n\":1}"}));
  // Woken for the other client's message alone, not for our twenty. Under
  // qemu's user mode the emulator's own locks add a switch or two to that
  // one message (3 of 120 runs on arm64 took 3).
  EXPECT_LE(woken(tid) - woken_before, 4);
  client.stop({});
}

// The broker's acknowledgement of each state, read by the caller when it
// hands over the next, wakes nobody; a message on a topic we listen to still
// wakes the client's thread, however short.
TEST_F(MqttClient, AcknowledgementsTheCallerReadsWakeNothingAndAShortMessageStillDoes) {
  Subscriber other(broker.port(), "nothing/here");
  const auto before = threads();
  // The keepalive's own passes (a quarter of it apart) come after the
  // deadline of a delivery.
  mqtt::Config slow_pings = config(broker.port());
  slow_pings.keepalive_s = 60;
  Client client(slow_pings, handler);
  client.ask_acknowledgements();
  client.start();
  ASSERT_TRUE(eventually([&] { return handler.up.load(); }));
  const std::string tid = new_thread(before);
  ASSERT_FALSE(tid.empty());
  ASSERT_TRUE(client.subscribe("c"));
  other.publish("c", "");
  ASSERT_TRUE(eventually([&] { return handler.heard_count() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const long woken_before = woken(tid);
  std::vector<int> mids;
  int read_by_caller = 0;
  for (int i = 0; i < 20; ++i) {
    if (!mids.empty()) read_by_caller += client.acknowledged(mids.back());
    const auto handed =
        client.publish({"fluvert/state", "{\"n\":" + std::to_string(i) + "}", 1, true});
    ASSERT_TRUE(handed);
    mids.push_back(handed->mid);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(woken(tid) - woken_before, 3) << "the client's thread was woken for the PUBACKs";
  EXPECT_GE(read_by_caller, 15);
  // Each of the 19 before the last was taken once: by the caller or through
  // published().
  EXPECT_TRUE(eventually([&] {
    return read_by_caller + std::count_if(mids.begin(), mids.end() - 1,
                                          [&](int mid) { return handler.was_told(mid); }) ==
           19;
  }));
  other.publish("c", "");
  EXPECT_TRUE(eventually([&] { return handler.heard_count() == 2; }));
  // One the caller waits for is told the moment it comes, though nothing
  // else comes with it.
  broker.hang();
  const auto last = client.publish({"fluvert/state", "{}", 1, true});
  ASSERT_TRUE(last);
  EXPECT_FALSE(client.acknowledged(last->mid));
  broker.go_on();
  EXPECT_TRUE(eventually([&] { return handler.was_told(last->mid); }));
  client.stop({});
}

TEST_F(MqttClient, AMessageTheSocketCannotTakeAtOnceLeavesWholeFromTheClientsThread) {
  Subscriber sub(broker.port(), "big/#");
  Client client(config(broker.port()), handler);
  client.start();
  ASSERT_TRUE(eventually([&] { return handler.up.load(); }));
  // Far more than a socket's buffers, to a broker that reads nothing
  // meanwhile: the caller's write stops short.
  std::string big(16 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i % 26);
  broker.hang();
  const auto handed = client.publish({"big/one", big, 0, false});
  ASSERT_TRUE(handed);
  EXPECT_FALSE(handed->left);
  // Behind it, in order.
  const auto after = client.publish({"big/two", "small", 0, false});
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->left);
  broker.go_on();
  EXPECT_TRUE(eventually([&] { return handler.was_told(handed->mid); }, std::chrono::seconds(30)));
  EXPECT_TRUE(eventually([&] { return handler.was_told(after->mid); }));
  ASSERT_TRUE(eventually([&] { return sub.count() == 2; }, std::chrono::seconds(30)))
      << sub.count() << " of the 2 came to the subscriber; the broker said:\n"
      << broker.output();
  EXPECT_EQ(sub.seen()[0].topic, "big/one");
  EXPECT_TRUE(sub.seen()[0].payload == big);
  EXPECT_EQ(sub.seen()[1].payload, "small");
  // The socket is free again: the next one leaves at once.
  const auto next = client.publish({"big/three", "small", 0, false});
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->left);
  client.stop({});
}

}  // namespace
}  // namespace fluvert::testing
