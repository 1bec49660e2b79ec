#include "control/tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/start_button.h"
#include "port/start_stop.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using Rows = std::vector<testing::RecordingTrace::Row>;
using testing::pin_text;

const char* const kLogError = "Не удаётся открыть лог темп-кипера: ";

// One TempKeeper line: the time stamp in 1-8, five 9-character columns from 10.
std::string log_line(const std::string& time, const std::vector<std::string>& columns) {
  std::string line = time;
  line.resize(8, ' ');
  for (const auto& col : columns) {
    line += ' ';
    line += std::string(9 - col.size(), ' ') + col;
  }
  return line + "\r\n";
}

// A core with its log in the temporary folder. Roles are assigned before
// start(), whose start-up saves them and reads them back.
struct TickRig : testing::Rig {
  TickRig() { s().LogPath(1) = dir.file("keeper.log"); }
  void log(const std::string& line) { testing::write_file(s().LogPath(1), line); }
  // Presses the start button and forgets the start-up's own port writes.
  void start() {
    Start_sys_button_click(c());
    trace.rows.clear();
  }
};

TEST(Tick, FreshCoreHoldsInitialValues) {
  testing::Rig rig;
  auto& s = rig.s();
  EXPECT_EQ(s.T(1).text, "55");
  EXPECT_EQ(s.V(2).value(), 770);
  EXPECT_TRUE(s.liquid);
  EXPECT_TRUE(s.opstop(3));
  EXPECT_TRUE(s.da(1));
  EXPECT_TRUE(s.na(2));
  EXPECT_FALSE(any_checked(s.ps));
  EXPECT_EQ(s.caption, "Флюверт");
  EXPECT_EQ(s.Timer1.interval(), 2000);
  EXPECT_FALSE(s.Timer1.enabled());
}

TEST(Tick, Timer2FiresOnce400msAfterCreation) {
  testing::Rig rig;
  rig.clock.advance(399);
  EXPECT_EQ(rig.s().caption, "Флюверт");
  rig.clock.advance(1);
  EXPECT_EQ(rig.s().caption, "           Флюверт");
  rig.clock.advance(5000);
  EXPECT_EQ(rig.s().caption, "           Флюверт");
}

TEST(Tick, ActivityIndicatorLightsForEachTickAndTheCaptionCreeps) {
  TickRig rig;
  rig.start();
  rig.clock.advance(1999);
  const std::string caption = rig.s().caption;
  rig.clock.advance(1);
  EXPECT_EQ(rig.s().Shape1, kActivityRed);
  rig.clock.advance(400);
  EXPECT_EQ(rig.s().Shape1, kSystemMenuColour);
  EXPECT_EQ(rig.s().caption, kCaptionCreep + caption);
}

// ps(1) byte 1, puls(3) byte 4. The run-signal pin raised in the kick goes out
// with the valve write of the liquid block, before the supervision's coil
// write; Timer7 lowers it 1000 ms later.
TEST(Tick, PhasesRunInOrder) {
  TickRig rig;
  auto& s = rig.s();
  s.ps(1) = s.puls(3) = true;
  rig.log(log_line("12:00:00", {"70.00", "60.00", "25.00", "20.00", "21.00"}) +
          log_line("12:00:01", {"70.50", "60.25", "25.00", "20.00", "21.00"}));
  rig.start();
  rig.clock.advance(5000);

  EXPECT_EQ(rig.trace.rows,
            (Rows{{2000, 5}, {2000, 5}, {3000, 1}, {4000, 5}, {4000, 5}, {5000, 1}}));
  EXPECT_EQ(s.T(1).text, "70.50");
  EXPECT_EQ(s.T(2).text, "60.25");
  EXPECT_EQ(s.time_log1, "12:00:01");  // the bookkeeping follows the read
  EXPECT_EQ(s.time_error, "1");        // the second tick saw the same stamp
  EXPECT_EQ(s.News, "Дефлегматор в норме\r\nНасадка в норме\r\nКлапан открыт");
}

// A manual valve path of the liquid block goes straight to the supervision and
// skips the stability step; the automatic path passes it.
TEST(Tick, ManualLiquidPathSkipsTheRestOfTheTakeOffBlocks) {
  for (bool manual : {true, false}) {
    TickRig rig;
    rig.log(log_line("12:00:00", {"70.00", "60.00", "0", "0", "0"}));
    rig.start();
    auto& s = rig.s();
    if (manual) {
      s.Auto = false;
      s.stp = true;
    }
    s.stab_temp = "10";
    s.time3 = "2000";
    rig.clock.advance(2000);
    EXPECT_EQ(s.stab_temp, manual ? "10" : "0") << manual;
    EXPECT_EQ(s.time3, manual ? "2000" : "3000") << manual;
    EXPECT_EQ(rig.trace.rows.back(), (testing::RecordingTrace::Row{2000, 0})) << manual;
  }
}

TEST(Tick, UnreadableLogIsShownAndTheSupervisionStillRuns) {
  TickRig rig;
  auto& s = rig.s();
  rig.start();
  s.T(1).text = "99.50";  // the last temperature shown, above hot
  rig.clock.advance(2000);
  EXPECT_EQ(s.T(1).text, "99.50");
  // The emergency check ran on the temperature last shown, and the stop says
  // that this temperature is old.
  EXPECT_EQ(s.News, std::string("СИСТЕМА ОСТАНОВЛЕНА\r\nАварийный перегрев\r\nДефлегм\r\n") +
                        kLogError + s.LogPath(1));
  EXPECT_FALSE(s.Timer1.enabled());

  TickRig quiet;
  quiet.start();
  quiet.clock.advance(2000);
  EXPECT_EQ(quiet.s().News, kLogError + quiet.s().LogPath(1));
  EXPECT_EQ(quiet.s().T(1).text, "55");
  EXPECT_EQ(quiet.trace.rows, (Rows{{2000, 0}}));  // the coil check's write
}

// After the log read failed, a count that is no number is shown behind the
// read's error and every check of the supervision is still made.
TEST(Tick, CountErrorAfterACaughtErrorIsShownBehindItAndEveryCheckIsMade) {
  TickRig rig;
  rig.start();
  rig.s().peregrev = "много";
  rig.clock.advance(2000);
  const std::string& news = rig.s().News;
  EXPECT_TRUE(news.starts_with(kLogError + rig.s().LogPath(1) + "\r\n")) << news;
  EXPECT_TRUE(news.ends_with("\"много\" не является числом")) << news;
  EXPECT_EQ(rig.trace.rows, (Rows{{2000, 0}}));  // the coil check's write
  EXPECT_TRUE(rig.s().Timer1.enabled());
}

// Row 4 above its shut-off limit with a count that is no number: the coil
// cooling is switched once, the take-off block's text stays and the error
// stands behind it. zm(2) byte 2.
TEST(Tick, CountErrorInTheSupervisionIsShownBehindTheTakeOffText) {
  TickRig rig;
  auto& s = rig.s();
  s.kul(4) = s.zm(2) = true;
  rig.log(log_line("12:00:00", {"70.00", "60.00", "25.00", "95.00", "21.00"}));
  rig.start();
  s.net_vodi = "x";
  rig.clock.advance(2000);
  // The liquid block's valve write, then the coil write.
  EXPECT_EQ(rig.trace.rows, (Rows{{2000, 0}, {2000, 2}}));
  EXPECT_TRUE(s.News.starts_with("Дефлегматор")) << s.News;
  EXPECT_TRUE(s.News.ends_with("\"x\" не является числом")) << s.News;
  EXPECT_EQ(s.net_vodi, s.net_vodi_def);
  EXPECT_TRUE(s.Timer1.enabled());
}

struct KickCase {
  const char* name;
  int Ch_pulse;
  const char* pulse_time;
  const char* pins_after_tick;  // register at the end of the tick
  bool error;
};

class RunSignalKick : public ::testing::TestWithParam<KickCase> {};

// puls(3) is pin(2). The log cannot be read, so only the kick and the
// supervision touch the register.
TEST_P(RunSignalKick, RaisesThePinOnlyWhenItCanBeLoweredAgain) {
  const auto& p = GetParam();
  TickRig rig;
  auto& s = rig.s();
  s.puls(3) = true;
  s.Ch_pulse.set(p.Ch_pulse);
  rig.start();
  s.pulse_time = p.pulse_time;
  rig.clock.advance(2000);
  EXPECT_EQ(pin_text(s), p.pins_after_tick);
  const bool shown = s.News.find(std::string("\"") + p.pulse_time + "\"") != std::string::npos;
  EXPECT_EQ(shown, p.error) << s.News;
  // The tick went on: the log read's error and the supervision's coil write.
  EXPECT_TRUE(s.News.starts_with(kLogError)) << s.News;
  EXPECT_EQ(rig.trace.rows.back().ms, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Tick, RunSignalKick,
    ::testing::Values(KickCase{"Pulsed", 1, "1000", "00100000", false},
                      KickCase{"PulseOfNoLength", 1, "0", "00000000", false},
                      KickCase{"PulseTimeNotANumber", 1, "долго", "00000000", true},
                      KickCase{"PulseBeyondTheTimer", 1, "70000", "00000000", true},
                      // The constant signal has no pulse to time.
                      KickCase{"ConstantIgnoresPulseTime", 0, "долго", "00100000", false}),
    [](const auto& info) { return info.param.name; });

TEST(Tick, NoRunSignalPinChangesNothing) {
  TickRig rig;
  rig.start();
  rig.clock.advance(2000);
  EXPECT_EQ(pin_text(rig.s()), "00000000");
}

TEST(Tick, IntervalOf45GivesATickEvery45000ms) {
  TickRig rig;
  rig.start();
  rig.s().Interval.set(45);
  rig.clock.advance(100000);
  // The coil write of each tick and the end of its run-signal pulse.
  EXPECT_EQ(rig.trace.rows, (Rows{{45000, 0}, {46000, 0}, {90000, 0}, {91000, 0}}));
}

// With no port library every write opens a message box, inside which the
// event loop may deliver the next Timer1 event.
TEST(Tick, NoTickStartsInsideATickWhileAPortMessageIsOpen) {
  TickRig rig;
  auto& s = rig.s();
  s.puls(1) = true;
  s.Ch_pulse.set(0);
  rig.start();
  rig.first.available = rig.second.available = false;
  int nested = 0;
  rig.op.during_message = [&] {
    const auto rows = rig.trace.rows.size();
    const auto news = s.News;
    s.Timer1.fire();
    nested += rig.trace.rows.size() != rows || s.News != news;
  };
  rig.clock.advance(2000);
  ASSERT_FALSE(rig.op.messages.empty());
  EXPECT_EQ(nested, 0);
  // The guard is lifted once the tick is over.
  const auto rows = rig.trace.rows.size();
  rig.clock.advance(2000);
  EXPECT_GT(rig.trace.rows.size(), rows);
}

}  // namespace
}  // namespace fluvert
