#include "regulation/liquid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "port/valve_commands.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

constexpr int kValveOpenPin = 0, kValveClosePin = 1, kLiftUpPin = 2, kLiftDownPin = 3;
constexpr long long kTickMs = 2000;

// A column in liquid take-off, started as the start-up leaves it, its tick
// reading TempKeeper's log from the test folder. Rows 1 to 3 are in use.
class Column {
 public:
  explicit Column(char decimal = '.') : rig(decimal) {
    s.LogPath(1) = log;
    s.ps(kValveOpenPin + 1) = true;
    s.pf(kValveClosePin + 1) = true;
    s.lu(kLiftUpPin + 1) = true;
    s.ld(kLiftDownPin + 1) = true;
    s.kub(3) = true;
    set_row_enabled(s, 3, true);
    set_row_enabled(s, 4, false);
    for (int i = 1; i <= 5; ++i) s.T2(i).text = rig.c().text(s.V(i).value() / 10.0);
    target(3);
    s.time_error = "0";
    s.logger_restarted = "0";
    s.wait = s.wait_def;
    Auto_click(rig.c());
    s.Timer1.set_enabled(true);
  }

  void target(int t) {
    for (int i = 1; i <= 3; ++i) s.opstop(i) = i == t;
    set_row_enabled(s, 1, t != 2);
    set_row_enabled(s, 2, t != 1);
  }

  // TempKeeper writes a sample with a new time stamp; the next tick reads it.
  void tick(const std::string& t1, const std::string& t2, const std::string& t3 = "25.00") {
    ++samples;
    std::ofstream(log, std::ios::binary | std::ios::app) << line(t1, t2, t3) << "\r\n";
    rig.clock.advance(kTickMs);
  }

  std::string stamp() const {
    const int sec = samples * 2;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", 12 + sec / 3600, sec / 60 % 60, sec % 60);
    return text;
  }

  bool high(int pin) const { return s.pin(pin) == "1"; }
  // The lift movements that reached the port: rises of the pin's bit.
  int rises(int pin) const {
    int n = 0, last = 0;
    for (const auto& row : rig.trace.rows) {
      const int bit = (row.byte >> pin) & 1;
      n += bit && !last;
      last = bit;
    }
    return n;
  }

  testing::Rig rig;
  ControlState& s = rig.s();
  std::string log = rig.dir.file("keeper.log");
  int samples = 0;

 private:
  std::string line(const std::string& t1, const std::string& t2, const std::string& t3) const {
    std::string l = stamp();
    for (const std::string& col : {t1, t2, t3, std::string("30.10"), std::string("21.00")})
      l += " " + std::string(9 - col.size(), ' ') + col;
    return l;
  }
};

struct DecisionCase {
  const char* name;
  int target;
  const char* t1;
  const char* t2;
  const char* t3;
  void (*command)(Core&);
  const char* news;
  bool open;
  int lift_pin;  // -1: the lift stays
  long long lift_ms;
};

class LiquidDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(LiquidDecision, SwitchesTheValveMovesTheLiftAndTellsTheOperator) {
  const auto& p = GetParam();
  Column col;
  col.target(p.target);
  p.command(col.rig.c());
  col.s.wait = "0";
  col.tick(p.t1, p.t2, p.t3);
  auto& s = col.s;

  EXPECT_EQ(s.T(1).text, p.target == 2 ? "88" : p.t1);
  EXPECT_EQ(s.T(2).text, p.target == 1 ? "77" : p.t2);
  EXPECT_EQ(s.T(3).text, p.t3);
  EXPECT_EQ(s.time_log2, col.stamp());
  EXPECT_EQ(s.News, p.news);
  EXPECT_EQ(s.Klapan_status, p.open ? "1" : "0");
  EXPECT_EQ(col.high(kValveOpenPin), p.open);
  EXPECT_EQ(col.high(kValveClosePin), !p.open);
  EXPECT_EQ(col.high(kLiftUpPin), p.lift_pin == kLiftUpPin);
  EXPECT_EQ(col.high(kLiftDownPin), p.lift_pin == kLiftDownPin);
  EXPECT_EQ(s.wait, p.lift_pin < 0 ? "0" : "10");
  if (p.lift_pin < 0) return;

  s.Timer1.set_enabled(false);
  col.rig.clock.advance(p.lift_ms - 1);
  EXPECT_TRUE(col.high(p.lift_pin));
  col.rig.clock.advance(1);
  EXPECT_FALSE(col.high(p.lift_pin));
  EXPECT_EQ((col.rig.port_byte() >> p.lift_pin) & 1, 0);
}

constexpr const char* kNormalBoth = "Дефлегматор в норме\r\nНасадка в норме\r\n";

INSTANTIATE_TEST_SUITE_P(
    Tick, LiquidDecision,
    ::testing::Values(
        DecisionCase{"AtTheCondenserThresholdOpensAndLowers", 1, "88.0", "70.00", "25.00",
                     Auto_click, "Дефлегматор в норме\r\nНасадка в норме\r\nКлапан открыт", true,
                     kLiftDownPin, 1000},
        DecisionCase{"AboveTheCondenserThresholdClosesAndLifts", 1, "88.1", "70.00", "25.00",
                     Auto_click, "Дефлегматор зашкалил\r\nНасадка в норме\r\nКлапан закрыт", false,
                     kLiftUpPin, 4000},
        DecisionCase{"PackingAloneDecidesUnderTarget2", 2, "95.00", "77.5", "25.00", Auto_click,
                     "Дефлегматор в норме\r\nНасадка зашкалила\r\nКлапан закрыт", false, kLiftUpPin,
                     4000},
        DecisionCase{"EitherRowClosesUnderTarget3", 3, "80.00", "77.1", "25.00", Auto_click,
                     "Дефлегматор в норме\r\nНасадка зашкалила\r\nКлапан закрыт", false, kLiftUpPin,
                     4000},
        DecisionCase{"BothRowsNormalOpen", 3, "80.00", "70.00", "25.00", Auto_click,
                     "Дефлегматор в норме\r\nНасадка в норме\r\nКлапан открыт", true, kLiftDownPin,
                     1000},
        DecisionCase{
            "TankReadingZeroClosesAValveHeldOpen", 3, "80.00", "70.00", "0.00", Start_click,
            "Ошибка чтения температуры\r\nДатчик 3 (Бак): 0.00\r\nКлапан закрыт", false, -1, 0},
        DecisionCase{"HeldClosed", 3, "80.00", "70.00", "25.00", stp_click,
                     "Ручное управление.\r\nКлапан закрыт", false, -1, 0},
        DecisionCase{"HeldOpenWhileOver", 3, "95.00", "70.00", "25.00", Start_click,
                     "Ручное управление.\r\nКлапан открыт", true, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiquidLift, OneCountServesBothDirectionsAndTheLiftMovesEveryEleventhTick) {
  Column col;  // wait starts at wait_def, 10, as after the start-up
  for (int n = 1; n <= 22; ++n) {
    SCOPED_TRACE(n);
    // Below the thresholds for five ticks, then above them.
    if (n <= 5)
      col.tick("80.00", "70.00");
    else
      col.tick("90.00", "78.00");
    const int since_move = n <= 11 ? n : n - 11;
    EXPECT_EQ(col.s.wait, since_move == 11 ? "10" : std::to_string(10 - since_move));
    EXPECT_EQ(col.rises(kLiftUpPin), n / 11);
  }
  EXPECT_EQ(col.rises(kLiftDownPin), 0);
  EXPECT_EQ(col.s.Klapan_status, "0");
}

struct WaitCase {
  const char* name;
  char decimal;
  int wait_ch;
  const char* wait;
  const char* wait_after;
  bool moves;
};

class LiquidWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(LiquidWait, IsTestedAsALeadingNumberAndCountedInTheOperatorsFormat) {
  const auto& p = GetParam();
  Column col(p.decimal);
  col.s.wait_ch.set(p.wait_ch);
  col.s.wait = p.wait;
  col.tick("80.00", "70.00");
  EXPECT_EQ(col.s.wait, p.wait_after);
  EXPECT_EQ(col.rises(kLiftDownPin), p.moves ? 1 : 0);
  EXPECT_EQ(col.s.News, std::string(kNormalBoth) + "Клапан открыт");
}

INSTANTIATE_TEST_SUITE_P(
    Tick, LiquidWait,
    ::testing::Values(WaitCase{"TextWithoutANumberMovesAndReloads", '.', 1, "abc", "10", true},
                      WaitCase{"CountsDownWithTheDecimalComma", ',', 1, "1,5", "0,5", false},
                      WaitCase{"CommaFractionBelowOneReadsZeroAndMoves", ',', 1, "0,5", "10", true},
                      WaitCase{"NegativeNeverReachesZero", '.', 1, "-1", "-2", false},
                      WaitCase{"UncheckedMovesOnEveryTick", '.', 0, "5", "5", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiquidErrors, WaitTheFormatRejectsIsReportedAfterTheValveSwitched) {
  Column col('.');
  col.s.wait = "2,5";
  col.tick("80.00", "70.00");
  EXPECT_NE(col.s.News.find("2,5"), std::string::npos) << col.s.News;
  EXPECT_EQ(col.s.News.find("Дефлегматор"), std::string::npos) << col.s.News;
  EXPECT_EQ(col.s.wait, "2,5");
  EXPECT_EQ(col.s.Klapan_status, "1");
  EXPECT_EQ(col.rises(kLiftDownPin), 0);
}

TEST(LiquidErrors, UnreadableLogSkipsTheBlockAndKeepsTheLastReading) {
  Column col;
  col.tick("80.00", "70.00");
  ASSERT_EQ(col.s.wait, "9");
  const std::string stamp = col.s.time_log2;
  std::remove(col.log.c_str());
  col.rig.clock.advance(kTickMs);
  EXPECT_NE(col.s.News.find(col.log), std::string::npos) << col.s.News;
  EXPECT_EQ(col.s.T(1).text, "80.00");
  EXPECT_EQ(col.s.time_log2, stamp);
  EXPECT_EQ(col.s.wait, "9");
  EXPECT_TRUE(col.s.Timer1.enabled());
}

}  // namespace
}  // namespace fluvert
