// The window makes stops heard and seen coming: the countdown strip, the
// alarm and its acknowledgement, the tone of a countdown that starts. Sound
// goes through a recording seam; time runs on the virtual clock only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <clocale>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/mode.h"
#include "control/start_button.h"
#include "port/lpt.h"
#include "port/start_stop.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "tests/support/column_loop.h"
#include "tests/support/fakes.h"
#include "window/main_window.h"
#include "window/twips.h"

namespace fluvert {
namespace {

using window::MainWindow;

// What the window asked the sound to do, in order: 'A' alarm, 'S' silence, 'T' tone.
struct RecordingSound : window::AlarmSound {
  void start_alarm() override { calls += 'A'; }
  void stop_alarm() override { calls += 'S'; }
  void tone() override { calls += 'T'; }
  std::string calls;
};

struct Session {
  Session() {
    std::filesystem::current_path(rig.dir.path());
    win = std::make_unique<MainWindow>(rig.c(), &sound);
    win->act([this] { LPT_set(rig.c()); });
    win->act([this] { load_settings(rig.c()); });
    win->show();
  }
  ~Session() {
    win.reset();
    std::filesystem::current_path(home);
  }
  template <class W>
  W* get(const char* name) {
    W* w = win->findChild<W*>(QString::fromLatin1(name));
    if (!w) ADD_FAILURE() << "no " << name;
    return w;
  }
  // A press of the mouse somewhere in the window, as the operator clicks.
  void click_somewhere(QWidget* w) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }
  bool strip_shown() { return get<QLabel>("countdown_text")->isVisible(); }
  std::string status_line() { return get<QLabel>("status_line")->text().toStdString(); }
  std::string strip() { return get<QLabel>("countdown_text")->text().toStdString(); }
  // Every control tick followed by the display, as the program's timers do.
  void through_window(const std::function<void()>& after = {}) {
    const auto tick = rig.s().Timer1.on_tick;
    rig.s().Timer1.on_tick = [this, tick, after] {
      win->act(tick);
      if (after) after();
    };
  }

  std::filesystem::path home = std::filesystem::current_path();
  testing::Rig rig;
  RecordingSound sound;
  std::unique_ptr<MainWindow> win;
};

struct StopCase {
  const char* name;
  void (*stop)(Core&);
  bool alarm;
};

class StopAlarm : public ::testing::TestWithParam<StopCase> {};

// Every stop but the operator's own button sounds the alarm until a click;
// the strip says which stop it was, and the window is taller by the strip.
TEST_P(StopAlarm, SoundsUntilAClick) {
  const StopCase& k = GetParam();
  Session w;
  w.win->act([&w] { Start_sys_button_click(w.rig.c()); });
  const QSize running = w.win->size();
  const int running_bar = w.get<QStatusBar>("countdowns")->height();
  w.win->act([&w, &k] { k.stop(w.rig.c()); });
  EXPECT_EQ(w.sound.calls, k.alarm ? "A" : "");
  EXPECT_EQ(w.strip_shown(), k.alarm);
  if (!k.alarm) return;
  EXPECT_EQ(w.strip().rfind("СИСТЕМА ОСТАНОВЛЕНА: " + w.rig.s().stop_reason, 0), 0u) << w.strip();
  // The window is taller by what the strip adds below the status line.
  const auto bar = [&w] { return w.get<QStatusBar>("countdowns")->height(); };
  EXPECT_GT(bar(), running_bar);
  EXPECT_EQ(w.win->size().height() - bar(), running.height() - running_bar);
  // Later events do not sound it again; a click silences it and the strip goes.
  w.win->act([] {});
  w.click_somewhere(w.get<QWidget>("F_4"));
  EXPECT_EQ(w.sound.calls, "AS");
  EXPECT_FALSE(w.strip_shown());
  // Back to the panels and the status line alone (whose stop text may take
  // another line than the running one did).
  EXPECT_EQ(w.win->size().width(), running.width());
  EXPECT_EQ(w.win->size().height() - bar(), running.height() - running_bar);
  w.click_somewhere(w.get<QWidget>("F_4"));
  EXPECT_EQ(w.sound.calls, "AS");
}

INSTANTIATE_TEST_SUITE_P(Window, StopAlarm,
                         ::testing::Values(StopCase{"StopButton", Stop_sys_button_click, false},
                                           StopCase{"RemoteStop", remote_stop, true},
                                           StopCase{"SafetyStop",
                                                    [](Core& c) {
                                                      c.s.stop_reason = "Перегрев";
                                                      system_stop(c);
                                                    },
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The status line under the panels: running or stopped, the run's time and
// the age of the last reading, marked when it is older than two ticks.
TEST(WindowSafety, TheStatusLineSaysWhatTheColumnIsDoing) {
  const auto status = [](bool running, long long run_ms, long long age_ms, const char* reason) {
    Status st;
    st.running = running;
    st.run_started_ms = run_ms >= 0 ? 1000 : -1;
    st.stopped_at_ms = running || run_ms < 0 ? -1 : 1000 + run_ms;
    st.run_elapsed_ms = std::max(0LL, run_ms);
    st.reading_age_ms = age_ms;
    st.tick_period_s = 2;
    st.stop_reason = reason;
    return st;
  };
  struct Case {
    Status st;
    const char* line;
  } cases[] = {
      {status(false, -1, -1, ""), "Остановлена"},
      {status(true, 3'723'000, 1500, ""), "Работает, прогон 1:02:03, показание 1 с назад"},
      {status(true, 60'000, 4001, ""), "Работает, прогон 0:01:00, показание 4 с назад (устарело)"},
      {status(true, 3'599'999, 0, ""), "Работает, прогон 0:59:59, показание 0 с назад"},
      {status(true, 360'009'000, 12'000, ""),
       "Работает, прогон 100:00:09, показание 12 с назад (устарело)"},
      {status(false, 7'200'000, 900, "Аварийный перегрев\r\nБак"),
       "Остановлена: Аварийный перегрев Бак, прогон 2:00:00, показание 0 с назад"},
  };
  for (const Case& k : cases) EXPECT_EQ(window::status_line_text(k.st), k.line);

  Session w;
  EXPECT_EQ(w.status_line(), "Остановлена");
  w.win->act([&w] { Start_sys_button_click(w.rig.c()); });
  EXPECT_EQ(w.status_line().rfind("Работает, прогон 0:00:00", 0), 0u) << w.status_line();
}

// The tank limit ends a good run: a chime once, no alarm, and the strip
// keeps the end and the run's summary until the next start; a fault stop
// says what to check.
TEST(WindowSafety, TheNormalEndChimesAndShowsTheSummaryAFaultSaysWhatToCheck) {
  Session w;
  w.win->act([&w] { Start_sys_button_click(w.rig.c()); });
  w.rig.clock.advance(3'600'000);
  w.win->act([&w] {
    w.rig.s().stop_reason = "Достигнут предел температуры бака";
    system_stop(w.rig.c());
  });
  EXPECT_EQ(w.sound.calls, "T");
  ASSERT_TRUE(w.strip_shown());
  EXPECT_EQ(w.strip().rfind(
                "ПРОГОН ОКОНЧЕН: Достигнут предел температуры бака\nИтог прогона: 1 ч 00 мин", 0),
            0u)
      << w.strip();
  w.click_somewhere(w.get<QWidget>("F_4"));
  EXPECT_TRUE(w.strip_shown()) << "the end needs no acknowledging";
  w.win->act([&w] { Start_sys_button_click(w.rig.c()); });
  EXPECT_FALSE(w.strip_shown());
  w.win->act([&w] {
    w.rig.s().stop_reason = "Перегрев холодильника";
    system_stop(w.rig.c());
  });
  EXPECT_EQ(w.sound.calls, "TA");
  EXPECT_NE(w.strip().find("\nПроверьте: воду охлаждения холодильника"), std::string::npos)
      << w.strip();
}

// The simulated column loses its cooling water: from the first tick the
// cooler stands above its stop limit, the strip counts the ticks down on
// every tick, with one tone as it starts and the alarm at the stop.
TEST(WindowSafety, LostCoolingWaterIsCountedDownInTheWindowUntilTheStop) {
  constexpr long long kMinuteMs = 60000;
  Session w;
  auto& s = w.rig.s();
  testing::ColumnLoop column(w.rig, sim::ColumnConfig{}, 9 * 3600);
  column.faults.faults = {{sim::Fault::Kind::Water, 0, 60 * kMinuteMs}};
  s.ps(1) = s.pf(2) = s.ss(3) = s.lu(4) = s.ld(5) = s.zm(6) = s.puls(7) = true;
  s.kub(3) = s.kul(4) = true;
  s.V(1).set(790);
  s.V(2).set(787);
  s.V(3).set(950);
  s.V(4).set(450);
  s.V(5).set(300);
  w.win->act([&] {
    apply_settings(w.rig.c());
    liquid_click(w.rig.c());
    Start_sys_button_click(w.rig.c());
  });
  ASSERT_TRUE(column.read_roles());

  struct Seen {
    bool above;  // the cooler row above V(4) in this tick
    std::string strip;
    std::string sound;
  };
  std::vector<Seen> ticks;
  w.through_window([&] {
    ticks.push_back({row_enabled(s, 4) && leading_number(s.T(4).text) > 45.0,
                     w.strip_shown() ? w.strip() : "", w.sound.calls});
  });
  column.run(3 * 60 * kMinuteMs, [&] { return !s.Timer1.enabled(); });

  ASSERT_FALSE(s.Timer1.enabled());
  ASSERT_EQ(s.stop_reason, "Перегрев холодильника");
  // From the first tick above the limit to the one before the stop, the
  // strip names the stop and the ticks left: 60, 59, ... 1.
  std::size_t first = 0;
  while (first < ticks.size() && !ticks[first].above) ++first;
  ASSERT_LT(first + 1, ticks.size());
  const std::size_t stop = ticks.size() - 1;
  EXPECT_EQ(stop - first, 60u);
  for (std::size_t i = first; i < stop; ++i) {
    ASSERT_TRUE(ticks[i].above) << i;
    const int left = static_cast<int>(stop - i);
    EXPECT_NE(ticks[i].strip.find("Остановка «Перегрев холодильника» через " +
                                  std::to_string(left) + " цикл"),
              std::string::npos)
        << i << ": " << ticks[i].strip;
    EXPECT_NE(ticks[i].strip.find("(" + std::to_string(2 * left) + " с)"), std::string::npos)
        << ticks[i].strip;
  }
  EXPECT_EQ(ticks[first].sound, "T");
  EXPECT_EQ(ticks[stop].sound, "TA");
  EXPECT_EQ(ticks[stop].strip.rfind("СИСТЕМА ОСТАНОВЛЕНА: Перегрев холодильника", 0), 0u);
  // The cooler row shows it stands above its limit.
  EXPECT_EQ(w.get<QLabel>("T_4")->palette().color(QPalette::Window), QColor(255, 200, 200));
}

// The two sounds are built into the program: PCM WAV files the window's
// player can take, the alarm a call of under a second that it repeats.
TEST(WindowSafety, TheTonesAreInTheResources) {
  for (const char* name : {":/sounds/alarm.wav", ":/sounds/tone.wav"}) {
    QFile f(QString::fromLatin1(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const QByteArray wav = f.readAll();
    ASSERT_GT(wav.size(), 44) << name;
    EXPECT_EQ(wav.left(4), QByteArray("RIFF")) << name;
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt ")) << name;
    EXPECT_EQ(static_cast<int>(wav[20]), 1) << name;  // PCM
    const double seconds = (wav.size() - 44) / 2.0 / 16000;
    EXPECT_GT(seconds, 0.1) << name;
    EXPECT_LT(seconds, 1.0) << name;
  }
}

}  // namespace
}  // namespace fluvert
