// A whole run of the controller against the simulated column with the run
// journal attached: every event the core notes, from the mode choice to the
// stop at the tank limit, must be read back from the day's journal file in
// the order it happened, with the time, temperatures and port byte of its
// moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/mode.h"
#include "control/start_button.h"
#include "port/start_stop.h"
#include "settings/journal.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "tests/support/column_loop.h"

namespace fluvert {
namespace {

constexpr long long kMinuteMs = 60'000;
constexpr long long kClockStartS = 9 * 3600;  // the run begins at 09:00:00
constexpr const char* kTankLimit = "Достигнут предел температуры бака";

// The virtual clock as the machine's local time on the day of the run.
LocalDateTime local_time(long long ms) {
  const long long s = kClockStartS + ms / 1000;
  return {2024,
          5,
          1,
          static_cast<int>(s / 3600),
          static_cast<int>(s / 60 % 60),
          static_cast<int>(s % 60)};
}

std::string flat(std::string text) {
  for (std::size_t i; (i = text.find("\r\n")) != std::string::npos;) text.replace(i, 2, " ");
  return text;
}

// What the journal should have written for each event: recorded here at the
// moment of the event, before it is handed on to the journal.
class Witness : public EventSink {
 public:
  Witness(testing::Rig& rig, EventSink& next) : rig_(rig), next_(next) {}
  void event(const std::string& kind, const std::string& text) override {
    JournalEntry e;
    e.time = local_time(rig_.clock.now());
    e.kind = kind;
    for (int k = 1; k <= 4; ++k)
      e.temperatures[static_cast<std::size_t>(k - 1)] = rig_.s().T(k).text;
    // The pin register as it stands; within a tick it may run ahead of the
    // port, which is written once the tick has set every pin.
    const std::string pins = testing::pin_text(rig_.s());
    for (int bit = 0; bit < 8; ++bit) e.port |= (pins[static_cast<std::size_t>(bit)] == '1') << bit;
    e.text = flat(text);
    seen.push_back(e);
    next_.event(kind, text);
  }
  std::vector<JournalEntry> seen;

 private:
  testing::Rig& rig_;
  EventSink& next_;
};

std::vector<std::string> kinds(const std::vector<JournalEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.kind);
  return out;
}

// True when `wanted` occurs in `all` in this order, with anything between.
bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  auto at = all.begin();
  for (const auto& w : wanted) {
    at = std::find(at, all.end(), w);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

TEST(JournalClosedLoop, EveryEventOfARunWithAStopIsInTheJournalInOrder) {
  testing::Rig rig;
  Core& c = rig.c();
  ControlState& s = rig.s();
  testing::ColumnLoop column(rig, sim::ColumnConfig{}, kClockStartS);
  s.ps(1) = s.pf(2) = s.ss(3) = s.lu(4) = s.ld(5) = s.zm(6) = s.puls(7) = true;
  s.kub(3) = s.kul(4) = true;
  s.opstop(1) = s.opstop(3) = false;
  s.opstop(2) = true;  // governed by the packing
  s.V(2).set(787);
  s.V(3).set(950);
  s.V(4).set(450);
  s.V(5).set(300);
  apply_settings(c);
  ASSERT_TRUE(column.read_roles());

  Journal journal(c, [&] { return local_time(rig.clock.now()); });
  Witness witness(rig, journal);
  c.events = &witness;

  load_settings(c);
  liquid_click(c);
  Start_sys_button_click(c);
  column.follow_port();
  const auto stopped = [&] { return !s.Timer1.enabled(); };
  column.run(90 * kMinuteMs, stopped);
  ASSERT_FALSE(stopped()) << s.News;

  // The operator raises the packing threshold a tenth and goes over to PWM.
  ASSERT_TRUE(s.V(2).set(788));
  SHIM_click(c);
  column.follow_port();
  column.run(8 * 60 * kMinuteMs, stopped);
  ASSERT_TRUE(stopped());
  ASSERT_EQ(s.stop_reason, kTankLimit);
  // The lift pins end their movement after the stop; the run is over then.
  column.run(rig.clock.now() + kMinuteMs);

  const auto entries = journal.read_day(2024, 5, 1);
  ASSERT_EQ(entries.size(), witness.seen.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& want = witness.seen[i];
    const JournalEntry& got = entries[i];
    ASSERT_EQ(got.time, want.time) << i << " " << want.kind;
    ASSERT_EQ(got.kind, want.kind) << i;
    ASSERT_EQ(got.temperatures, want.temperatures) << i << " " << want.kind;
    ASSERT_EQ(got.port, want.port) << i << " " << want.kind;
    ASSERT_EQ(got.text, want.text) << i << " " << want.kind;
  }
  const auto k = kinds(entries);
  EXPECT_TRUE(
      in_order(k, {"load report", "mode", "system start", "valve open", "lift up", "valve close",
                   "lift down", "settings applied", "mode", "rate", "system stop"}))
      << ::testing::PrintToString(k);
  // A stop is the run's last word: nothing switches after it.
  const auto stop = std::find(k.begin(), k.end(), "system stop");
  EXPECT_EQ(std::count(k.begin(), k.end(), "system stop"), 1);
  EXPECT_EQ(stop - k.begin(), static_cast<std::ptrdiff_t>(k.size()) - 1)
      << ::testing::PrintToString(std::vector<std::string>(stop, k.end()));
  EXPECT_EQ(entries.back().text, kTankLimit);
  EXPECT_NE(s.News.find(kTankLimit), std::string::npos);
  // Nothing went wrong with the journal itself.
  EXPECT_EQ(s.News.find(kJournalFailure), std::string::npos);
}

}  // namespace
}  // namespace fluvert
