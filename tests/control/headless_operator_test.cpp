// Without a window nobody closes a port message box: the text goes behind
// News and to the error stream, and the tick goes on at once.
#include "control/headless_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "control/handlers.h"
#include "control/start_button.h"
#include "port/lpt.h"
#include "settings/settings_file.h"
#include "state/publish.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using testing::RecordingPortWriter;

const std::string kMessageC = "LPT driver error\r\nIstall dlportio.dll or inpout32.dll";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// The core of a computer without a port, run by the headless operator.
struct HeadlessRig {
  HeadlessRig() : op(err) {
    first.available = second.available = false;
    Seams seams;
    seams.timers = &clock;
    seams.port_first = &first;
    seams.port_second = &second;
    seams.op = &op;
    seams.starter = &starter;
    seams.settings_path = dir.file("mytunes.log");
    core = std::make_unique<Core>(seams);
    bind_handlers(*core);
    core->add_output(&trace);
    core->events = &events;
    op.attach(*core);
    core->s.LogPath(1) = dir.file("keeper.log");
    // A reading every tick, the run signal pulsed on pin 4.
    testing::write_file(core->s.LogPath(1),
                        "12:00:00     60.00     70.00     30.00     20.00      0.00\r\n");
    core->s.puls(3) = true;
    apply_settings(*core);
  }
  Core& c() { return *core; }

  testing::VirtualClock clock;
  RecordingPortWriter first{"dlportio.dll"};
  RecordingPortWriter second{"inpout32.dll"};
  std::ostringstream err;
  HeadlessOperator op;
  testing::FakeStarter starter;
  testing::RecordingTrace trace{clock};
  testing::RecordingEvents events;
  testing::TempDir dir;
  std::unique_ptr<Core> core;
};

TEST(HeadlessOperator, APortThatFailsKeepsTheTicksGoingAndItsMessageInNews) {
  HeadlessRig rig;
  rig.clock.dispatch = [&rig](Timer& t) {
    run_headless_event(rig.c(), rig.op, [&t] { t.fire(); });
  };
  run_headless_event(rig.c(), rig.op, [&rig] { Start_sys_button_click(rig.c()); });
  EXPECT_EQ(rig.c().s.port_state, "3");
  const long long started = rig.clock.now();
  rig.trace.rows.clear();

  rig.clock.advance(20 * 1000);
  EXPECT_EQ(rig.c().ticks, 10u);
  EXPECT_TRUE(rig.c().s.Timer1.enabled());
  // Every tick raises the run signal and hands the byte on, on time.
  for (int k = 1; k <= 10; ++k) {
    const long long at = started + 2000LL * k;
    EXPECT_TRUE(std::any_of(rig.trace.rows.begin(), rig.trace.rows.end(),
                            [at](const auto& r) { return r.ms == at && (r.byte & 4); }))
        << "no run signal at " << at;
  }
  // The take-off block has written News after the port's message; the
  // message is behind its text, once, on a line of its own.
  const std::string& news = rig.c().s.News;
  EXPECT_EQ(count(news, kMessageC), 1u) << news;
  EXPECT_TRUE(news.ends_with("\r\n" + kMessageC)) << news;
  EXPECT_FALSE(rig.c().message_open);
  // The journal has every one, the error stream the first of a minute.
  const auto& ev = rig.events.events;
  EXPECT_GE(
      std::count_if(ev.begin(), ev.end(), [](const auto& e) { return e.kind == "port message"; }),
      20);
  EXPECT_EQ(count(rig.err.str(), "Istall dlportio.dll or inpout32.dll"), 1u) << rig.err.str();
}

TEST(HeadlessOperator, TheErrorStreamHearsARepeatOnceAMinuteWithItsCount) {
  HeadlessRig rig;
  rig.err.str("");
  const struct {
    long long at_ms;
    const char* text;
    const char* written;  // what the stream gets, "" for nothing
  } steps[] = {
      {0, "A\r\nx", "A\nx\n"},
      {1000, "A\r\nx", ""},
      {59000, "A\r\nx", ""},
      {61000, "A\r\nx", "A\nx\n(the same message 2 more times in the last 61 s)\n"},
      {62000, "B", "B\n"},
      {63000, "A\r\nx", "A\nx\n"},
  };
  long long now = 0;
  for (const auto& step : steps) {
    rig.clock.advance(step.at_ms - now);
    now = step.at_ms;
    rig.err.str("");
    rig.op.message(step.text);
    EXPECT_EQ(rig.err.str(), step.written) << "at " << step.at_ms;
  }
}

// A handler that ends in an error shows it in News; the port's messages of
// the same event follow it, in their order.
TEST(HeadlessOperator, TheMessagesOfAnEventFollowWhatItLeftInNews) {
  const struct {
    const char* name;
    bool throws;
    std::string news;
  } cases[] = {
      {"done", false, "Файл настроек загружен\r\n"},
      {"error", true, "Сбой"},
  };
  for (const auto& k : cases) {
    HeadlessRig rig;
    rig.c().s.News = "Файл настроек загружен\r\n";
    run_headless_event(rig.c(), rig.op, [&rig, &k] {
      LPT_set(rig.c());
      if (k.throws) throw ControlError("Сбой");
    });
    EXPECT_EQ(rig.c().s.News,
              k.news + (k.throws ? "\r\n" : "") +
                  "LPT driver error\r\ndlportio.dll\r\nLPT driver error\r\ninpout32.dll")
        << k.name;
  }
}

}  // namespace
}  // namespace fluvert
