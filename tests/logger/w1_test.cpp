// The kernel's 1-Wire bus as a folder the test makes: five sensors on one
// master, each column failing in its own way, one of them a FIFO that never
// answers. Every line leaves on time, a fault is written as 0, and each
// fault is said once when it starts and once when it ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "logger/w1_source.h"
#include "state/numbers.h"
#include "tests/logger/logger_fixture.h"
#include "tests/support/fakes.h"

namespace fluvert::logger {
namespace {

namespace fs = std::filesystem;
using fluvert::testing::read_file;
using fluvert::testing::TempDir;
using fluvert::testing::write_file;

std::string w1_slave(const std::string& bytes, bool crc_ok, long long millidegrees) {
  return bytes + " : crc=57 " + (crc_ok ? "YES" : "NO") + "\n" + bytes +
         " t=" + std::to_string(millidegrees) + "\n";
}
constexpr const char* kBytes = "72 01 4b 46 7f ff 0e 10 57";
constexpr const char* kZeros = "00 00 00 00 00 00 00 00 00";

// The bus folder as the kernel lays it out: the devices beside links to them
// in the master's folder, and the master's bulk conversion.
class Bus {
 public:
  Bus() {
    fs::create_directories(master());
    write_file(bulk(), "0\n");
  }
  fs::path dir() const { return tmp_.path() / "devices"; }
  fs::path master() const { return dir() / "w1_bus_master1"; }
  std::string bulk() const { return (master() / "therm_bulk_read").string(); }
  fs::path add(const std::string& rom) {
    fs::create_directories(master() / rom);
    fs::create_directory_symlink(master() / rom, dir() / rom);
    return dir() / rom;
  }
  void set(const std::string& rom, const std::string& w1_slave_text) {
    write_file((dir() / rom / "w1_slave").string(), w1_slave_text);
  }
  const TempDir& tmp() const { return tmp_; }

 private:
  TempDir tmp_;
};

constexpr const char* kGood = "28-000000000001";
constexpr const char* kCrc = "28-000000000002";
constexpr const char* kLate = "28-000000000003";
constexpr const char* kHung = "28-000000000004";
constexpr const char* kPowerOn = "28-000000000005";

TEST(W1Logger, EveryLineOnTimeWithFaultsAsZeroSaidOnceEachWay) {
  Bus bus;
  bus.add(kGood);
  bus.set(kGood, w1_slave(kBytes, true, 23500));
  bus.add(kCrc);
  bus.set(kCrc, w1_slave(kBytes, false, 23500));
  // kLate is not on the bus yet.
  const fs::path hung = bus.add(kHung) / "w1_slave";
  ASSERT_EQ(::mkfifo(hung.c_str(), 0600), 0);
  bus.add(kPowerOn);
  bus.set(kPowerOn, w1_slave(kBytes, true, 85000));

  Config config;
  config.log = bus.tmp().file("keeper.log");
  config.period_ms = 400;
  config.timeout_ms = 100;
  config.w1_dir = bus.dir().string();
  const char* roms[] = {kGood, kCrc, kLate, kHung, kPowerOn};
  Runner::Sources sources;
  auto w1 = std::make_shared<W1Source>(config.w1_dir, std::vector<std::string>(roms, roms + 5));
  for (std::size_t i = 0; i < kLogColumns; ++i) {
    config.columns[i] = parse_column(std::string("w1:") + roms[i], "test");
    sources[i] = w1;
  }
  config.columns[0].offset_c = 0.25;
  config.columns[1].name = "Packing";

  // From line 3 on the CRC mends, the late sensor appears and the power-on
  // sensor's scratchpad reads all zero.
  constexpr int kChange = 3, kLines = 7;
  std::vector<std::string> said;
  std::vector<std::string> bulk_seen;
  const auto seen = testing::run_lines(config, sources, kLines, said, [&](long long number) {
    bulk_seen.push_back(read_file(bus.bulk()));
    write_file(bus.bulk(), "0\n");
    if (number != kChange - 1) return;
    bus.set(kCrc, w1_slave(kBytes, true, 66250));
    bus.add(kLate);
    bus.set(kLate, w1_slave(kBytes, true, 30000));
    bus.set(kPowerOn, w1_slave(kZeros, true, 0));
  });

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kLines));
  for (const auto& line : seen) {
    const bool changed = line.number >= kChange;
    SCOPED_TRACE("line " + std::to_string(line.number));
    // The line of period k leaves before period k+1 begins, hung sensor or not.
    EXPECT_GE(line.after_start_ms, line.number * config.period_ms);
    EXPECT_LT(line.after_start_ms, (line.number + 1) * config.period_ms);
    EXPECT_EQ(line.fields.column[0], "23.75");
    EXPECT_EQ(line.fields.column[1], changed ? "66.25" : "0");
    EXPECT_EQ(line.fields.column[2], changed ? "30.00" : "0");
    EXPECT_EQ(line.fields.column[3], "0");
    EXPECT_EQ(line.fields.column[4], "0");
    EXPECT_EQ(leading_number(line.fields.column[3]), 0);
  }
  // Two or more sensors on the master: one bulk conversion per line.
  EXPECT_EQ(bulk_seen, std::vector<std::string>(kLines, "trigger\n"));

  const std::vector<std::string> expected = {
      "column 2 (Packing): CRC failure; written as 0",
      "column 3: not on the bus; written as 0",
      "column 4: no answer within 100 ms; written as 0",
      "column 5: 85.0 °C, the power-on value: no conversion was made; written as 0",
      "column 2 (Packing): reads again",
      "column 3: reads again",
      "column 5: all-zero scratchpad: the sensor did not answer; written as 0",
  };
  auto sorted_said = said, sorted_expected = expected;
  std::sort(sorted_said.begin(), sorted_said.end());
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(sorted_said, sorted_expected);

  // The hung read ends when the FIFO gets a writer and loses it again.
  const int fd = ::open(hung.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

TEST(W1Logger, ALogThatCannotBeWrittenIsSaidOnceAndTriedEveryPeriod) {
  Bus bus;
  bus.add(kGood);
  bus.set(kGood, w1_slave(kBytes, true, 20000));
  Config config;
  config.log = bus.tmp().file("not-yet/keeper.log");
  config.period_ms = 100;
  config.w1_dir = bus.dir().string();
  config.columns[0] = parse_column(std::string("w1:") + kGood, "test");
  Runner::Sources sources;
  sources[0] = std::make_shared<W1Source>(config.w1_dir, std::vector<std::string>{kGood});

  LogAppender log(config.log);
  std::vector<std::string> said;
  testing::CountingClock clock(6);
  Runner runner(config, sources, log, [&](const std::string& m) { said.push_back(m); });
  runner.on_line = [&](long long number, long long) {
    ++clock.lines_written;
    if (number == 2) fs::create_directory(bus.tmp().path() / "not-yet");
  };
  runner.run(clock);

  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("cannot open the log"), std::string::npos);
  EXPECT_EQ(said[1], "the log is written again");
  // Lines 3, 4 and 5 went in; nothing of the earlier ones is made up.
  const std::string text = read_file(config.log);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(split_log_line(last_log_line(config.log)).column[0], "20.00");
}

}  // namespace
}  // namespace fluvert::logger
