// What a Modbus relay board costs the tick: one write() of a changed byte,
// with a board that answers and with one that takes requests and never
// answers (the worker then waits out its response time while the tick goes
// on). The board is fluvert-modbus-relay's server on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "outputs/modbus_output.h"
#include "tools/relay_server.h"

namespace {

void write_changed_byte(benchmark::State& state) {
  auto server = fluvert::tools::RelayServer::tcp("127.0.0.1", 0);
  server->set_answering(state.range(0) != 0);
  std::thread serving([&] { server->serve(); });
  fluvert::outputs::ModbusConfig config;
  config.host = "127.0.0.1";
  config.port = server->port();
  {
    fluvert::outputs::ModbusOutput out(config);
    server->wait_until([](const auto&, int requests) { return requests > 0; },
                       std::chrono::seconds(5));
    std::uint8_t byte = 0;
    double worst_us = 0;
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      out.write(++byte);
      const auto t1 = std::chrono::steady_clock::now();
      worst_us = std::max(worst_us, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["worst_us"] = worst_us;
  }
  server->stop();
  serving.join();
}
BENCHMARK(write_changed_byte)->Arg(1)->Arg(0)->ArgName("answering");

}  // namespace

BENCHMARK_MAIN();
