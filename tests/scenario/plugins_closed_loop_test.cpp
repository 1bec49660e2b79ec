// A run of the controller against the simulated column with plug-ins
// attached, every event going through run_event as in the program: an
// observer sees one snapshot per event, with the figures of that moment, and
// an output sees every byte the port saw, in order. Plug-ins that throw are
// reported once each and change nothing of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/mode.h"
#include "control/start_button.h"
#include "port/start_stop.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "state/publish.h"
#include "tests/support/column_loop.h"

namespace fluvert {
namespace {

constexpr long long kMinuteMs = 60'000;
constexpr long long kClockStartS = 9 * 3600;

// The figures an observer must see after an event.
struct Moment {
  bool running = false;
  bool valve_open = false;
  int port_byte = -1;
  std::array<std::string, 4> readings;
  std::uint64_t ticks = 0;
  std::string news;
  friend bool operator==(const Moment&, const Moment&) = default;
};

void PrintTo(const Moment& m, std::ostream* os) {
  *os << "running " << m.running << " valve " << m.valve_open << " port " << m.port_byte
      << " ticks " << m.ticks << " rows " << m.readings[0] << "/" << m.readings[1] << "/"
      << m.readings[2] << "/" << m.readings[3];
}

struct RecordingObserver : StatusObserver {
  std::string observer_name() const override { return "recorder"; }
  void status_changed(const Status& st) override {
    Moment m{st.running, st.valve_open, st.port_byte, {}, st.ticks, st.news};
    for (std::size_t k = 0; k < 4; ++k) m.readings[k] = st.rows[k].reading;
    seen.push_back(m);
    sequences.push_back(st.sequence);
  }
  std::vector<Moment> seen;
  std::vector<std::uint64_t> sequences;
};

struct RecordingOutput : Output {
  std::string output_name() const override { return "recorder"; }
  void write(std::uint8_t byte) override { bytes.push_back(byte); }
  std::vector<std::uint8_t> bytes;
};

struct ThrowingObserver : StatusObserver {
  std::string observer_name() const override { return "Наблюдатель"; }
  void status_changed(const Status&) override { throw std::runtime_error("сломан"); }
};

struct ThrowingOutput : Output {
  std::string output_name() const override { return "Реле"; }
  void write(std::uint8_t) override { throw std::runtime_error("не отвечает"); }
};

struct RunResult {
  std::vector<Moment> witnessed;  // read off the control state after each event
  RecordingObserver observer;
  RecordingOutput output;
  std::vector<testing::RecordingTrace::Row> trace;
  std::vector<std::uint8_t> port;  // what the port writer carried
  testing::RecordingEvents events;
};

// Liquid take-off governed by the packing at a threshold the column passes
// within the hour, then the operator's stop. About 600 ticks of 6 s.
void scripted_run(RunResult& r, bool with_failing_plugins) {
  testing::Rig rig;
  Core& c = rig.c();
  ControlState& s = rig.s();
  testing::ColumnLoop column(rig, sim::ColumnConfig{}, kClockStartS);
  s.ps(1) = s.pf(2) = s.ss(3) = s.lu(4) = s.ld(5) = s.zm(6) = s.puls(7) = true;
  s.kub(3) = s.kul(4) = true;
  s.opstop(1) = s.opstop(3) = false;
  s.opstop(2) = true;
  s.V(2).set(600);
  s.V(3).set(990);
  s.V(4).set(450);
  s.V(5).set(300);
  s.Interval.set(6);
  apply_settings(c);
  ASSERT_TRUE(column.read_roles());
  c.events = &r.events;

  ThrowingObserver bad_observer;
  ThrowingOutput bad_output;
  if (with_failing_plugins) {
    c.add_observer(&bad_observer);
    c.add_output(&bad_output);
  }
  c.add_observer(&r.observer);
  c.add_output(&r.output);

  const auto witness = [&] {
    Moment m{s.Timer1.enabled(), s.Klapan_status == "1", rig.port_byte(), {}, c.ticks, s.News};
    for (int k = 1; k <= 4; ++k) m.readings[static_cast<std::size_t>(k - 1)] = s.T(k).text;
    r.witnessed.push_back(m);
  };
  const auto act = [&](void (*handler)(Core&)) {
    run_event(c, [&] { handler(c); });
    witness();
    column.follow_port();
  };
  rig.clock.dispatch = [&](Timer& t) {
    run_event(c, [&t] { t.fire(); });
    witness();
  };

  act(load_settings);
  act(liquid_click);
  act(Start_sys_button_click);
  column.run(60 * kMinuteMs);
  act(Stop_sys_button_click);
  column.run(rig.clock.now() + kMinuteMs);

  r.trace = rig.trace.rows;
  r.port = rig.first.bytes;
}

std::vector<std::string> plugin_errors(const testing::RecordingEvents& e) {
  std::vector<std::string> out;
  for (const auto& ev : e.events)
    if (ev.kind == "plugin error") out.push_back(ev.text);
  return out;
}

TEST(PluginsClosedLoop, OneSnapshotPerEventWithItsFiguresAndEveryPortByteInOrder) {
  RunResult r;
  scripted_run(r, false);
  if (HasFatalFailure()) return;

  // The script did what it says: a run of some hundreds of ticks with take-off,
  // ended by the stop.
  ASSERT_FALSE(r.witnessed.empty());
  EXPECT_GT(r.witnessed.back().ticks, 500u);
  EXPECT_TRUE(std::any_of(r.witnessed.begin(), r.witnessed.end(),
                          [](const Moment& m) { return m.running && m.valve_open; }));
  EXPECT_FALSE(r.witnessed.back().running);

  ASSERT_EQ(r.observer.seen.size(), r.witnessed.size());
  for (std::size_t i = 0; i < r.witnessed.size(); ++i)
    ASSERT_EQ(r.observer.seen[i], r.witnessed[i]) << "event " << i;
  for (std::size_t i = 1; i < r.observer.sequences.size(); ++i)
    ASSERT_EQ(r.observer.sequences[i], r.observer.sequences[i - 1] + 1) << i;

  std::vector<std::uint8_t> traced;
  for (const auto& row : r.trace) traced.push_back(static_cast<std::uint8_t>(row.byte));
  EXPECT_GT(r.output.bytes.size(), 600u);
  EXPECT_EQ(r.output.bytes, traced);
  EXPECT_EQ(r.output.bytes, r.port);
}

TEST(PluginsClosedLoop, PlugInsThatThrowAreReportedOnceAndChangeNothingOfTheRun) {
  RunResult plain, failing;
  scripted_run(plain, false);
  scripted_run(failing, true);
  if (HasFatalFailure()) return;

  EXPECT_EQ(failing.trace, plain.trace);
  EXPECT_EQ(failing.output.bytes, plain.output.bytes);
  ASSERT_EQ(failing.observer.seen.size(), plain.observer.seen.size());
  for (std::size_t i = 0; i < plain.observer.seen.size(); ++i) {
    Moment a = plain.observer.seen[i], b = failing.observer.seen[i];
    a.news = b.news = "";
    ASSERT_EQ(b, a) << "event " << i;
  }
  // Each failure is shown once, when it first happens, in its own words.
  EXPECT_TRUE(plugin_errors(plain.events).empty());
  EXPECT_EQ(plugin_errors(failing.events),
            (std::vector<std::string>{"Реле: не отвечает", "Наблюдатель: сломан"}));
  EXPECT_NE(failing.observer.seen.front().news.find("Реле: не отвечает"), std::string::npos);
}

}  // namespace
}  // namespace fluvert
