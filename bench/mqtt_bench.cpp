// What MQTT adds to a control tick on the event thread, against a real
// broker on 127.0.0.1 that the benchmark starts and stops: the snapshot
// taken and handed to every observer (with and without MQTT), the snapshot
// made JSON, one message handed to the client, and a port byte handed to
// eight relays. The network itself is the client's thread's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "control/start_button.h"
#include "frontends/mqtt/client.h"
#include "frontends/mqtt/frontend.h"
#include "port/lpt.h"
#include "port/start_stop.h"
#include "settings/settings_file.h"
#include "state/publish.h"
#include "tests/mqtt/broker.h"
#include "tests/support/fakes.h"

namespace {

using namespace fluvert;

// A running column with every row in use and News holding a few lines.
struct Column {
  Column() {
    auto& s = rig.s();
    s.ps(1) = true;
    s.pf(2) = true;
    s.ss(3) = true;
    s.kub(3) = true;
    s.kul(4) = true;
    s.puls(7) = true;
    apply_settings(rig.c());
    Start_sys_button_click(rig.c());
    for (int k = 1; k <= 4; ++k) s.T(k).text = "78.65";
    s.News = "Клапан открыт\r\nДефлегматор 78.65\r\nНасадка 78.65";
  }
  testing::Rig rig;
};

mqtt::Config config(int port) {
  mqtt::Config c;
  c.host = "127.0.0.1";
  c.port = port;
  for (int pin = 2; pin <= 9; ++pin)
    c.relays.push_back({pin, "cmnd/relay/POWER" + std::to_string(pin)});
  return c;
}

struct NoHandler : mqtt::ClientHandler {
  void connected() override { up = true; }
  void lost(const std::string&) override {}
  void refused(const std::string&) override {}
  void message(const std::string&, const std::string&, bool) override {}
  void published(int) override {}
  std::atomic<bool> up{false};
};

void BM_SnapshotWithoutMqtt(benchmark::State& state) {
  Column col;
  for (auto _ : state) publish_status(col.rig.c());
}
BENCHMARK(BM_SnapshotWithoutMqtt);

void BM_SnapshotWithMqtt(benchmark::State& state) {
  testing::Broker broker;
  Column col;
  mqtt::Frontend f(config(broker.port()), col.rig.c(), [](std::function<void()>) {});
  f.start();
  testing::Subscriber sub(broker.port(), "fluvert/status");
  if (!testing::eventually([&] { return sub.last("fluvert/status") == "online"; }))
    state.SkipWithError("no broker");
  for (auto _ : state) publish_status(col.rig.c());
}
BENCHMARK(BM_SnapshotWithMqtt);

void BM_StateJson(benchmark::State& state) {
  Column col;
  const Status st = make_status(col.rig.c());
  for (auto _ : state) benchmark::DoNotOptimize(mqtt::state_payload(st));
}
BENCHMARK(BM_StateJson);

// The same payload as the front end makes it after an event that moved only
// the clock and the sequence: the rows and the pins kept from the last one.
void BM_StateJsonKept(benchmark::State& state) {
  Column col;
  Status st = make_status(col.rig.c());
  mqtt::StatePayload kept;
  for (auto _ : state) {
    ++st.sequence;
    st.now_ms += 400;
    benchmark::DoNotOptimize(kept(st));
  }
}
BENCHMARK(BM_StateJsonKept);

// A real publish of a state-sized message, as a tick makes once the broker
// has taken the one before.
void BM_PublishOneState(benchmark::State& state) {
  testing::Broker broker;
  Column col;
  const std::string payload = mqtt::state_payload(make_status(col.rig.c()));
  NoHandler h;
  mqtt::Client client(config(broker.port()), h);
  client.start();
  if (!testing::eventually([&] { return h.up.load(); })) state.SkipWithError("no broker");
  for (auto _ : state)
    benchmark::DoNotOptimize(client.publish({"fluvert/state", payload, 1, true}));
  state.SetLabel(std::to_string(payload.size()) + " bytes");
}
// A bounded count: every message waits in the client until the broker has it.
BENCHMARK(BM_PublishOneState)->Iterations(20000);

// Every relay switched: eight commands.
void BM_RelaysAllChange(benchmark::State& state) {
  testing::Broker broker;
  Column col;
  mqtt::Frontend f(config(broker.port()), col.rig.c(), [](std::function<void()>) {});
  f.start();
  testing::Subscriber sub(broker.port(), "fluvert/status");
  if (!testing::eventually([&] { return sub.last("fluvert/status") == "online"; }))
    state.SkipWithError("no broker");
  std::uint8_t byte = 0;
  for (auto _ : state) f.write(byte = static_cast<std::uint8_t>(~byte));
}
BENCHMARK(BM_RelaysAllChange)->Iterations(20000);

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// A flood on the command topic (100 000 payloads as fast as a client can
// send them, a few stops among them) while the column ticks every 100 ms.
// The event thread is modelled as Qt runs it: what has been posted so far
// runs as one batch, each handler followed by the snapshot, and a timer that
// fell due meanwhile fires after the batch. Counts: how late the latest tick
// came, how many handlers the flood cost, and how much the resident memory
// grew.
void BM_CommandFlood(benchmark::State& state) {
  testing::Broker broker;
  Column col;
  std::mutex mu;
  std::vector<std::function<void()>> posted;
  mqtt::Frontend f(config(broker.port()), col.rig.c(), [&](std::function<void()> h) {
    std::lock_guard lock(mu);
    posted.push_back(std::move(h));
  });
  f.start();
  testing::Subscriber sub(broker.port(), "fluvert/status");
  if (!testing::eventually([&] { return sub.last("fluvert/status") == "online"; }))
    state.SkipWithError("no broker");
  const long rss_before = resident_kb();
  for (auto _ : state) {
    mosquitto* flood = mosquitto_new(nullptr, true, nullptr);
    mosquitto_connect(flood, "127.0.0.1", broker.port(), 30);
    mosquitto_loop_start(flood);
    std::thread sender([flood] {
      for (int i = 0; i < 100000; ++i) {
        const std::string p = i % 25000 == 0 ? "STOP" : "x" + std::to_string(i);
        mosquitto_publish(flood, nullptr, "fluvert/command", static_cast<int>(p.size()), p.data(),
                          0, false);
      }
    });
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(100);
    auto due = clock::now() + period;
    const auto end = clock::now() + std::chrono::seconds(5);
    double worst_ms = 0;
    long handlers = 0;
    while (clock::now() < end) {
      std::vector<std::function<void()>> batch;
      {
        std::lock_guard lock(mu);
        batch.swap(posted);
      }
      for (auto& h : batch) {
        h();
        publish_status(col.rig.c());
      }
      handlers += static_cast<long>(batch.size());
      if (clock::now() >= due) {
        worst_ms = std::max(worst_ms,
                            std::chrono::duration<double, std::milli>(clock::now() - due).count());
        publish_status(col.rig.c());  // the tick's own snapshot
        due += period;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    mosquitto_disconnect(flood);
    mosquitto_loop_stop(flood, false);
    mosquitto_destroy(flood);
    state.counters["worst_tick_late_ms"] = worst_ms;
    state.counters["handlers"] = static_cast<double>(handlers);
    state.counters["rss_growth_kb"] = static_cast<double>(resident_kb() - rss_before);
  }
}
BENCHMARK(BM_CommandFlood)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
