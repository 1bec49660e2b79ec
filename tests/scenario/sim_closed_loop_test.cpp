// The whole controller against the simulated column, on the virtual clock:
// the model's samples go to the log that LogPath(1) names, the port byte the
// controller writes drives the model through the pin roles of the settings
// file, and every run goes from a cold pot to the stop the controller gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/mode.h"
#include "control/start_button.h"
#include "log/log_reader.h"
#include "port/start_stop.h"
#include "settings/load.h"
#include "settings/parameters_panel.h"
#include "settings/settings_file.h"
#include "sim/column_model.h"
#include "sim/faults.h"
#include "sim/pin_roles.h"
#include "sim/tempkeeper_log.h"
#include "supervision/watchdog.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using Click = void (*)(Core&);

constexpr const char* kStopped = "СИСТЕМА ОСТАНОВЛЕНА\r\n";
constexpr const char* kTankLimit = "Достигнут предел температуры бака";
constexpr const char* kCoolerOverheat = "Перегрев холодильника";
constexpr const char* kDeadTank = "Датчик 3 (Бак): 0.00";
constexpr long long kMinuteMs = 60000;
constexpr long long kHourMs = 60 * kMinuteMs;

// The stops and logger restarts as the controller reports them.
class Events : public EventSink {
 public:
  void event(const std::string& kind, const std::string& text) override {
    if (kind == "system stop") stops.push_back(text);
    if (kind == "logger restart") ++restarts;
  }
  std::vector<std::string> stops;
  int restarts = 0;
};

struct TickRecord {
  long long ms;
  double packing;
  bool valve_open;  // as the pins tell the valve after the tick
  std::string news;
};

class SimulatedColumn {
 public:
  static constexpr int kPackingThreshold = 787;  // tenths of a degree
  static constexpr long long kSamplePeriodMs = 1000;
  static constexpr long long kClockStartS = 9 * 3600;
  static constexpr const char* kLoggerPath = "fluvert-column";

  // The demo's settings, written by the controller's own apply routine so
  // that the model follows exactly the roles the controller switches.
  SimulatedColumn(sim::Plumbing plumbing, std::vector<sim::Fault> faults)
      : c_(rig_.c()), s_(rig_.s()) {
    sim::ColumnConfig cfg;
    cfg.plumbing = plumbing;
    model_ = std::make_unique<sim::ColumnModel>(cfg);
    faults_.faults = std::move(faults);
    const std::string log_path = rig_.dir.file("keeper.log");
    log_ = std::make_unique<sim::LogAppender>(log_path);
    s_.LogPath(1) = log_path;
    s_.Path = kLoggerPath;
    // Both rows govern; the condenser's threshold is set above what it reads
    // in a good run, so the packing leads and the condenser guards the top.
    s_.V(1).set(790);
    s_.ps(1) = s_.pf(2) = s_.ss(3) = s_.lu(4) = s_.ld(5) = s_.zm(6) = s_.puls(7) = true;
    s_.kub(3) = s_.kul(4) = true;
    s_.V(2).set(kPackingThreshold);
    s_.V(3).set(950);
    s_.V(4).set(450);
    s_.V(5).set(300);
    apply_settings(c_);
    roles_ok_ = sim::read_pin_roles(testing::read_file(c_.settings_path), roles_);
    c_.events = &events_;
    load_settings(c_);
    write_sample();
    follow_port();
  }

  bool roles_ok() const { return roles_ok_; }

  void start(Click mode) {
    mode(c_);
    Start_sys_button_click(c_);
    follow_port();
    const auto tick = s_.Timer1.on_tick;
    s_.Timer1.on_tick = [this, tick] {
      tick();
      const auto told =
          sim::inputs_for(static_cast<std::uint8_t>(std::max(rig_.port_byte(), 0)), roles_, true);
      ticks_.push_back(
          {rig_.clock.now(), row_value(s_, 2), told.valve_open && !told.valve_close, s_.News});
    };
  }

  // The controller and the column together until the stop, and a minute
  // more for the timers still running then, or until limit_ms.
  void run(long long limit_ms) {
    while (rig_.clock.now() < limit_ms) {
      if (stopped() && stop_ms_ < 0) stop_ms_ = rig_.clock.now();
      if (stop_ms_ >= 0 && rig_.clock.now() >= stop_ms_ + kMinuteMs) break;
      const long long until_ms = stop_ms_ >= 0 ? stop_ms_ + kMinuteMs : limit_ms;
      const long long next = std::min(next_sample_ms_, until_ms);
      // Every port write comes from a timer event; the column sees the old
      // byte up to the event and the new one from it on.
      while (rig_.clock.fire_next(next)) {
        model_->advance_to(rig_.clock.now(), inputs_);
        follow_port();
        if (stopped() && stop_ms_ < 0) stop_ms_ = rig_.clock.now();
      }
      rig_.clock.advance(next - rig_.clock.now());
      model_->advance_to(next, inputs_);
      follow_port();
      if (next == next_sample_ms_) write_sample();
    }
  }

  bool stopped() const { return !s_.Timer1.enabled() && !ticks_.empty(); }
  const std::vector<TickRecord>& ticks() const { return ticks_; }
  const Events& events() const { return events_; }
  const sim::ColumnModel& model() const { return *model_; }
  const sim::Inputs& inputs() const { return inputs_; }
  testing::Rig& rig() { return rig_; }
  long long now() const { return rig_.clock.now(); }
  long long stop_ms() const { return stop_ms_; }
  // The moments the pins told the valve to open.
  const std::vector<long long>& valve_openings() const { return valve_openings_; }

 private:
  void follow_port() {
    const int byte = rig_.port_byte();
    const bool was_open = inputs_.valve_open && !inputs_.valve_close;
    inputs_ = sim::inputs_for(static_cast<std::uint8_t>(std::max(byte, 0)), roles_,
                              !faults_.water_lost(rig_.clock.now()));
    const bool open = inputs_.valve_open && !inputs_.valve_close;
    if (open && !was_open) valve_openings_.push_back(rig_.clock.now());
  }

  void write_sample() {
    const long long ms = next_sample_ms_;
    const auto t = model_->sample();
    next_sample_ms_ += kSamplePeriodMs;
    if (faults_.freeze_due(ms, -1) >= 0) return;  // the logger hangs
    std::string error;
    const std::string line = sim::log_line(kClockStartS + ms / 1000, t, faults_.dead_sensors(ms));
    ASSERT_TRUE(log_->append(line, error)) << error;
  }

  testing::Rig rig_;
  Core& c_;
  ControlState& s_;
  std::unique_ptr<sim::ColumnModel> model_;
  std::unique_ptr<sim::LogAppender> log_;
  sim::FaultPlan faults_;
  sim::PinRoles roles_;
  bool roles_ok_ = false;
  sim::Inputs inputs_;
  long long next_sample_ms_ = 0;
  long long stop_ms_ = -1;
  std::vector<TickRecord> ticks_;
  std::vector<long long> valve_openings_;
  Events events_;
};

// After a stop: the reason in News, and on the line after it what read 0
// when a sensor rather than the logger was at fault; the heater off, the
// valve shut.
void expect_stopped_with(SimulatedColumn& column, const std::string& reason,
                         const std::string& stale_reading = {}) {
  ASSERT_TRUE(column.stopped());
  EXPECT_EQ(column.events().stops, std::vector<std::string>{reason});
  EXPECT_EQ(column.rig().s().News,
            kStopped + reason + (stale_reading.empty() ? "" : "\r\n" + stale_reading));
  EXPECT_FALSE(column.inputs().heater);
  EXPECT_FALSE(column.model().valve_open());
}

struct ModeCase {
  const char* name;
  Click mode;
  sim::Plumbing plumbing;
  double band;  // nine ticks in ten lie within threshold +- band
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class WholeRun : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WholeRun, FromColdPotToTheTankLimitHoldingThePackingAtItsThreshold) {
  SimulatedColumn column(GetParam().plumbing, {});
  ASSERT_TRUE(column.roles_ok());
  column.start(GetParam().mode);
  column.run(8 * kHourMs);
  expect_stopped_with(column, kTankLimit);
  // A batch of 10 l of 40 % at 2 kW: a run of a few hours, most of the
  // ethanol taken off as spirit of more than 90 %.
  EXPECT_GT(column.stop_ms(), 2 * kHourMs);
  EXPECT_LT(column.stop_ms(), 5 * kHourMs);
  EXPECT_GT(column.model().product_litres(), 3.2);
  EXPECT_GT(column.model().product_abv(), 90);

  // Measured with the model's seed 1: liquid 78.56..78.78, steam 78.49..78.81,
  // PWM 78.61..78.75 against 78.7. Settled: 20 minutes after the packing first came near its
  // threshold.
  const double threshold = SimulatedColumn::kPackingThreshold / 10.0;
  const auto& ticks = column.ticks();
  const auto warm = std::find_if(ticks.begin(), ticks.end(),
                                 [&](const TickRecord& t) { return t.packing > threshold - 0.3; });
  ASSERT_NE(warm, ticks.end());
  const long long settled_ms = warm->ms + 20 * kMinuteMs;
  double low = 1e9, high = -1e9, sum = 0;
  int n = 0, near = 0;
  for (const auto& t : ticks) {
    if (t.ms < settled_ms) continue;
    low = std::min(low, t.packing);
    high = std::max(high, t.packing);
    sum += t.packing;
    ++n;
    if (std::abs(t.packing - threshold) <= GetParam().band) ++near;
  }
  ASSERT_GT(n, 1000);
  ::testing::Test::RecordProperty("stop_minutes", std::to_string(column.stop_ms() / kMinuteMs));
  ::testing::Test::RecordProperty("product_litres",
                                  std::to_string(column.model().product_litres()));
  ::testing::Test::RecordProperty("product_abv", std::to_string(column.model().product_abv()));
  ::testing::Test::RecordProperty("packing_low", std::to_string(low));
  ::testing::Test::RecordProperty("packing_high", std::to_string(high));
  EXPECT_NEAR(sum / n, threshold, 0.1);
  EXPECT_GT(low, threshold - 0.25);
  EXPECT_LT(high, threshold + 0.15);
  EXPECT_GT(near, n * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeRun,
                         ::testing::Values(ModeCase{"liquid", liquid_click, sim::Plumbing::Liquid,
                                                    0.1},
                                           ModeCase{"steam", par_click, sim::Plumbing::Steam, 0.2},
                                           ModeCase{"pwm", SHIM_click, sim::Plumbing::Liquid, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatedColumnFaults, AFrozenLogRestartsTheLoggerOnceAndThenStops) {
  SimulatedColumn column(sim::Plumbing::Steam, {{sim::Fault::Kind::Freeze, 0, kHourMs}});
  column.start(par_click);
  column.run(3 * kHourMs);
  expect_stopped_with(column, kLoggerStaleReason);
  EXPECT_EQ(column.events().restarts, 1);
  EXPECT_EQ(column.rig().starter.started, std::vector<std::string>{SimulatedColumn::kLoggerPath});
  // The sixth stale tick restarts, six more stop: within half a minute.
  EXPECT_GT(column.stop_ms(), kHourMs + 20000);
  EXPECT_LT(column.stop_ms(), kHourMs + 30000);
}

// The operator points the controller at a log that is not there while the
// column runs: the logger is restarted, then the column stops with the heater
// off, and the stop says which log could not be opened.
TEST(SimulatedColumnFaults, AWrongLogPathRestartsTheLoggerThenStopsWithTheHeaterOff) {
  SimulatedColumn column(sim::Plumbing::Liquid, {});
  column.start(liquid_click);
  column.run(kHourMs);
  ASSERT_FALSE(column.stopped());
  ASSERT_TRUE(column.inputs().heater);
  auto& s = column.rig().s();
  s.LogPath(1) = column.rig().dir.file("Logs/keeper.log");
  OK_click(column.rig().c());  // "Применить" of the log-path panel
  const long long changed_ms = column.now();

  column.run(3 * kHourMs);
  expect_stopped_with(column, std::string(kLoggerStaleReason) + "\r\n" +
                                  "Не удаётся открыть лог темп-кипера: " + s.LogPath(1));
  EXPECT_EQ(column.events().restarts, 1);
  // The sixth tick that cannot read restarts, six more stop: 24 s at 2 s a tick.
  EXPECT_GT(column.stop_ms(), changed_ms + 22000);
  EXPECT_LE(column.stop_ms(), changed_ms + 24000);
  std::cout << "[ measured ] wrong log path on the simulated column: stop "
            << (column.stop_ms() - changed_ms) << " ms after the change\n";
}

TEST(SimulatedColumnFaults, LostCoolingWaterOverheatsTheCoolerAndStops) {
  SimulatedColumn column(sim::Plumbing::Liquid, {{sim::Fault::Kind::Water, 0, kHourMs}});
  column.start(liquid_click);
  column.run(3 * kHourMs);
  expect_stopped_with(column, kCoolerOverheat);
  EXPECT_GT(column.model().temperatures()[3], 45);
  // The cooler takes minutes to heat past its limit, then 60 ticks of grace.
  EXPECT_GT(column.stop_ms(), kHourMs + 2 * 60 * 2000);
  EXPECT_LT(column.stop_ms(), kHourMs + 40 * kMinuteMs);
}

TEST(SimulatedColumnFaults, ASensorReadingZeroClosesTheValveAtOnce) {
  // The tank sensor, which does not govern the take-off, fails mid-run.
  SimulatedColumn column(sim::Plumbing::Liquid, {{sim::Fault::Kind::Sensor, 3, kHourMs}});
  column.start(SHIM_click);
  column.run(3 * kHourMs);
  const auto& ticks = column.ticks();
  const auto first =
      std::find_if(ticks.begin(), ticks.end(), [](const TickRecord& t) { return t.ms > kHourMs; });
  ASSERT_NE(first, ticks.end());
  // Taking off until then; from the first tick that reads the zero on, the
  // valve stays shut and the operator reads why.
  const auto& openings = column.valve_openings();
  ASSERT_FALSE(openings.empty());
  EXPECT_GT(openings.back(), first->ms - 2 * kMinuteMs);
  EXPECT_LT(openings.back(), first->ms);
  for (auto t = first; t != ticks.end() - 1; ++t) {
    EXPECT_FALSE(t->valve_open) << t->ms;
    EXPECT_EQ(t->news, std::string("Ошибка чтения температуры\r\n") + kDeadTank + "\r\n") << t->ms;
  }
  // A reading of 0 is also a stale reading: the logger is restarted, then
  // the system stops with the sensor as its reason, since the log went on.
  expect_stopped_with(column, "Датчик 3 (Бак) показывает 0.00");
  EXPECT_EQ(column.events().restarts, 1);
}

}  // namespace
}  // namespace fluvert
