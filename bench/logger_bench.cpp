// What one period of fluvert-logger costs with five sensors on each source:
// a 1-Wire bus folder made here (the bus's own conversion time, 750 ms at 12
// bits, is the hardware's and not in it), a real owserver with five fake
// DS18B20s and a real broker with five retained topics, all on 127.0.0.1 and
// stopped by their PID; and the time from starting the program, as the
// watchdog does, to its first line in the log.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "log/log_reader.h"
#include "logger/mqtt_source.h"
#include "logger/owserver_source.h"
#include "logger/runner.h"
#include "logger/w1_source.h"
#include "tests/mqtt/broker.h"
#include "tests/support/fakes.h"

namespace {

using namespace fluvert;
using namespace fluvert::logger;

class SteadyClock : public RunClock {
 public:
  long long now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  long long seconds_of_day() override { return 43200; }
  bool sleep_until(long long) override { return true; }
};

double process_cpu_s() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Periods back to back; the counter gives the process's CPU time per period,
// the sensors' threads included.
void run_periods(benchmark::State& state, const Config& config, Runner::Sources sources) {
  LogAppender log(config.log);
  Runner runner(config, std::move(sources), log, [](const std::string& m) {
    throw std::runtime_error("a sensor failed in the benchmark: " + m);
  });
  SteadyClock clock;
  long long number = 0;
  const double cpu0 = process_cpu_s();
  for (auto _ : state) runner.period(number++, clock.now_ms(), clock);
  state.counters["cpu_us_per_period"] =
      (process_cpu_s() - cpu0) * 1e6 / static_cast<double>(number);
}

Config five_columns(const testing::TempDir& dir, const std::string& source,
                    const std::vector<std::string>& sensors) {
  Config c;
  c.log = dir.file("keeper.log");
  c.timeout_ms = 1000;
  for (std::size_t i = 0; i < kLogColumns; ++i)
    c.columns[i] = parse_column(source + ":" + sensors[i], "bench");
  return c;
}

void BM_PeriodW1FiveSensors(benchmark::State& state) {
  testing::TempDir dir;
  const auto master = dir.path() / "devices" / "w1_bus_master1";
  std::filesystem::create_directories(master);
  testing::write_file((master / "therm_bulk_read").string(), "0\n");
  std::vector<std::string> roms;
  for (int i = 1; i <= 5; ++i) {
    const std::string rom = "28-00000000000" + std::to_string(i);
    std::filesystem::create_directories(master / rom);
    std::filesystem::create_directory_symlink(master / rom, dir.path() / "devices" / rom);
    testing::write_file(
        (master / rom / "w1_slave").string(),
        "72 01 4b 46 7f ff 0e 10 57 : crc=57 YES\n72 01 4b 46 7f ff 0e 10 57 t=23125\n");
    roms.push_back(rom);
  }
  Config c = five_columns(dir, "w1", roms);
  c.w1_dir = (dir.path() / "devices").string();
  auto w1 = std::make_shared<W1Source>(c.w1_dir, roms);
  run_periods(state, c, {w1, w1, w1, w1, w1});
}
BENCHMARK(BM_PeriodW1FiveSensors)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PeriodOwserverFiveSensors(benchmark::State& state) {
  testing::TempDir dir;
  const int port = testing::free_port();
  pid_t server = testing::spawn(
      {FLUVERT_OWSERVER, "--fake=DS18B20,DS18B20,DS18B20,DS18B20,DS18B20", "--temperature_low=20",
       "--temperature_high=30", "-p", "127.0.0.1:" + std::to_string(port), "--foreground"},
      dir.file("owserver.out"));
  if (!testing::eventually([&] { return testing::accepts_tcp(port); })) {
    state.SkipWithError("owserver did not start");
    return;
  }
  const Endpoint where{"127.0.0.1", port};
  std::vector<std::string> ids;
  for (const auto& f : OwserverSource(where, 1000).list(1000)) ids.push_back(f.sensor);
  if (ids.size() < 5) {
    state.SkipWithError("owserver shows fewer than five sensors");
  } else {
    Config c = five_columns(dir, "owserver", ids);
    auto ow = std::make_shared<OwserverSource>(where, 1000);
    run_periods(state, c, {ow, ow, ow, ow, ow});
  }
  testing::stop_child(server);
}
BENCHMARK(BM_PeriodOwserverFiveSensors)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PeriodMqttFiveSensors(benchmark::State& state) {
  testing::TempDir dir;
  testing::Broker broker;
  testing::Subscriber device(broker.port(), "none/#");
  std::vector<std::string> topics;
  std::vector<std::pair<std::string, std::string>> wanted;
  for (int i = 1; i <= 5; ++i) {
    topics.push_back("column/sensor/t" + std::to_string(i) + "/state");
    device.publish(topics.back(), "7" + std::to_string(i) + ".5", true);
    wanted.emplace_back(topics.back(), "");
  }
  Config c = five_columns(dir, "mqtt", topics);
  auto mqtt = std::make_shared<MqttSource>(Endpoint{"127.0.0.1", broker.port()}, 60000, wanted);
  run_periods(state, c, {mqtt, mqtt, mqtt, mqtt, mqtt});
}
BENCHMARK(BM_PeriodMqttFiveSensors)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool has_line(const std::string& log) {
  try {
    return !last_log_line(log).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// From the start of the program to its first whole line in the log, as after
// the watchdog's restart (five sensors on a bus folder).
void BM_StartToFirstLine(benchmark::State& state) {
  testing::TempDir dir;
  std::vector<std::string> args = {FLUVERT_LOGGER, "--w1", (dir.path() / "devices").string(),
                                   "--period", "2"};
  for (int i = 1; i <= 5; ++i) {
    const std::string rom = "28-00000000000" + std::to_string(i);
    std::filesystem::create_directories(dir.path() / "devices" / rom);
    testing::write_file((dir.path() / "devices" / rom / "temperature").string(), "23125\n");
    args.push_back("--column=" + std::to_string(i) + "=w1:" + rom);
  }
  int run = 0;
  for (auto _ : state) {
    const std::string log = dir.file("keeper" + std::to_string(run++) + ".log");
    auto argv = args;
    argv.insert(argv.begin() + 1, {"--log", log});
    pid_t pid = testing::spawn(argv, dir.file("logger.out"));
    // Looked at every 100 us, so the look costs the program little.
    while (!has_line(log)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    state.PauseTiming();
    testing::stop_child(pid);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
BENCHMARK_MAIN();
