// What MQTT adds to a control tick on the event thread, against a real
// broker on 127.0.0.1 that the benchmark starts and stops: the snapshot
// taken and handed to every observer (with and without MQTT), the snapshot
// made JSON, one message handed to the client, and a port byte handed to
// eight relays. The network itself is the client's thread's.
#include <benchmark/benchmark.h>

#include <memory>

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

}  // namespace

BENCHMARK_MAIN();
