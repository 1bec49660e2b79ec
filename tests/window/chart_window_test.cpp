// The temperature chart's window: the picture a tick leaves matches the one
// drawn whole, a whole run of the controller against the simulated column
// drawn offscreen, the journal read back at opening, an earlier day, and the
// File menu. Time runs on the virtual clock.
#include "window/chart_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "control/mode.h"
#include "control/start_button.h"
#include "port/start_stop.h"
#include "settings/journal.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "state/publish.h"
#include "tests/support/column_loop.h"
#include "window/chart_plot.h"
#include "window/main_window.h"

namespace fluvert {
namespace {

using window::ChartHistory;
using window::ChartPlot;
using window::ChartRange;
using window::ChartSample;
using window::ChartScale;
using window::ChartWindow;
using window::kHourMs;
using window::kMinuteMs;

constexpr long long kClockStartS = 8 * 3600;  // runs begin at 08:00:00

const QDate kDay(2024, 5, 1);
const QRgb kPacking = qRgb(20, 140, 60);
const QRgb kStop = qRgb(200, 0, 0);

// Virtual time as the local time of the day of the run, for the chart and
// for the journal.
QDateTime when(long long ms, const QDate& day = kDay) {
  return QDateTime(day, QTime(8, 0)).addMSecs(ms);
}
long long epoch_ms(long long ms) { return when(ms).toMSecsSinceEpoch(); }
LocalDateTime local_time(long long ms, const QDate& day = kDay) {
  const long long s = kClockStartS + ms / 1000;
  return {day.year(),
          day.month(),
          day.day(),
          static_cast<int>(s / 3600),
          static_cast<int>(s / 60 % 60),
          static_cast<int>(s % 60)};
}

// The pixels of a colour in each row of the image, counted in a rectangle.
int rows_with(const QImage& image, QRgb colour, const QRect& within) {
  int rows = 0;
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x)
      if (image.pixel(x, y) == colour) {
        ++rows;
        break;
      }
  }
  return rows;
}

// ---- The picture a tick leaves ----

// A column that warms up and is then held near 78.7 °C, the valve switching,
// a stop after two hours.
ChartSample warming(long long n) {
  ChartSample s;
  s.ms = epoch_ms(n * 2000);
  s.rows = 0b0110;
  const double t = static_cast<double>(n);
  s.t[1] = static_cast<float>(n < 1200 ? 20 + 58.7 * t / 1200 : 78.7 + 0.2 * std::sin(0.3 * t));
  s.t[2] = static_cast<float>(30 + 60 * t / 3600);
  if (n % 97 == 5) s.t[2] = window::kNoValue;  // a read error is a gap
  s.v[1] = n < 2000 ? 78.7f : 78.9f;
  s.v[2] = 95;
  s.valve = static_cast<std::int8_t>(n < 1200 ? -1 : n % 3 == 0);
  return s;
}

class TickPicture : public ::testing::TestWithParam<ChartRange> {};

TEST_P(TickPicture, MatchesThePictureDrawnWhole) {
  ChartHistory h;
  ChartPlot plot;
  plot.resize(700, 420);
  plot.set_range(GetParam());
  plot.show_history(&h);
  const int full_before = plot.full_draws();
  for (long long n = 0; n < 3600; ++n) {
    h.add(warming(n));
    if (n == 3590) h.mark_stop(warming(n).ms + 700, "Достигнут предел температуры бака");
    plot.catch_up();
  }
  const int full_draws = plot.full_draws() - full_before;
  const QImage ticked = plot.picture().copy();
  plot.paint_whole();
  const QImage whole = plot.picture();
  ASSERT_EQ(ticked.size(), whole.size());
  int differ = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x) differ += ticked.pixel(x, y) != whole.pixel(x, y);
  EXPECT_EQ(differ, 0);
  // 3600 ticks: the whole picture only on a new scale or a longer run.
  EXPECT_LT(full_draws, 30);
}

// A tick repaints only what it changed on the screen: the new columns and a
// title whose reading changed, or the whole when the span slid. What the
// screen then shows must be what a whole repaint of the plot shows.
TEST_P(TickPicture, TheScreenMatchesAWholeRepaint) {
  ChartHistory h;
  ChartPlot plot;
  plot.resize(700, 420);
  plot.set_range(GetParam());
  plot.show_history(&h);
  plot.show();
  QCoreApplication::processEvents();
  for (long long n = 0; n < 1500; ++n) {
    h.add(warming(n));
    if (n == 1450) h.mark_stop(warming(n).ms + 700, "Достигнут предел температуры бака");
    plot.catch_up();
    QCoreApplication::processEvents();
  }
  const QImage screen =
      plot.screen()->grabWindow(plot.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage whole = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(screen.size(), whole.size());
  int differ = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x) differ += screen.pixel(x, y) != whole.pixel(x, y);
  EXPECT_EQ(differ, 0);
}

std::string range_name(const ::testing::TestParamInfo<ChartRange>& info) {
  static const char* const kNames[] = {"TenMinutes", "Hour", "WholeRun"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Chart, TickPicture,
                         ::testing::Values(ChartRange::TenMinutes, ChartRange::Hour,
                                           ChartRange::WholeRun),
                         range_name);

// Ten hours on some 600 columns: a one-tick peak stays in its column, and a
// stretch without readings is a gap.
TEST(ChartPlot, AShortPeakOnALongSpanIsDrawnAndAGapIsLeftOpen) {
  ChartHistory h;
  const auto at = [](long long n) { return epoch_ms(n * 2000); };
  for (long long n = 0; n < 18000; ++n) {
    ChartSample s;
    s.ms = at(n);
    s.rows = 0b0010;
    s.t[1] = n == 9000 ? 90.f : n >= 12000 && n < 12600 ? window::kNoValue : 50.f;
    h.add(s);
  }
  ChartPlot plot;
  plot.resize(700, 420);
  plot.set_range(ChartRange::WholeRun);
  plot.show_history(&h);
  const QImage image = plot.grab().toImage();
  const QPoint peak = plot.point_of(2, at(9000), 90);
  EXPECT_EQ(image.pixel(peak), kPacking) << "the peak is lost";
  // The middle of the gap, on the line's height: nothing drawn there.
  const QPoint gap = plot.point_of(2, at(12300), 50);
  EXPECT_NE(image.pixel(gap), kPacking) << "the gap is bridged";
  EXPECT_EQ(image.pixel(plot.point_of(2, at(11000), 50)), kPacking);
}

TEST(ChartPlot, TheFullScaleIsOneStripOfTwentyToAHundred) {
  ChartHistory h;
  for (long long n = 0; n < 100; ++n) h.add(warming(n));
  ChartPlot plot;
  plot.resize(700, 420);
  plot.show_history(&h);
  ASSERT_EQ(plot.strips().size(), 2u) << "a strip per row in use";
  EXPECT_LT(plot.strips()[0].scale.high - plot.strips()[0].scale.low, 20);
  plot.set_scale(ChartScale::Full);
  ASSERT_EQ(plot.strips().size(), 1u);
  EXPECT_EQ(plot.strips()[0].rows, 0b0110);
  EXPECT_EQ(plot.strips()[0].scale, window::kFullScale);
}

// ---- The window on a simulated run ----

// The controller in liquid take-off on the simulated column, with the day's
// journal; rows 2 to 4 are in use (the packing governs). The pot holds
// enough for a run of about ten hours, which ends at the tank's limit.
class ChartRun {
 public:
  explicit ChartRun(double volume_l = 10)
      : column_(rig, config(volume_l), kClockStartS),
        journal(rig.c(), [this] { return local_time(rig.clock.now()); }) {
    ControlState& s = rig.s();
    s.ps(1) = s.pf(2) = s.ss(3) = s.lu(4) = s.ld(5) = s.zm(6) = s.puls(7) = true;
    s.kub(3) = s.kul(4) = true;
    s.opstop(1) = s.opstop(3) = false;
    s.opstop(2) = true;
    s.V(2).set(787);
    s.V(3).set(950);
    s.V(4).set(450);
    s.V(5).set(300);
    apply_settings(rig.c());
    EXPECT_TRUE(column_.read_roles());
    rig.c().events = &journal;
    load_settings(rig.c());
    liquid_click(rig.c());
    Start_sys_button_click(rig.c());
    column_.follow_port();
  }

  // As the program does: every timer event ends with a snapshot, which the
  // chart observes.
  void feed(ChartWindow& chart) {
    chart.watch(rig.c(), [this] { return when(rig.clock.now()); });
    rig.clock.dispatch = [this](Timer& t) { run_event(rig.c(), [&t] { t.fire(); }); };
    const auto tick = rig.s().Timer1.on_tick;
    rig.s().Timer1.on_tick = [this, tick] {
      tick();
      ++ticks;
    };
  }
  void run_to(long long ms) { column_.run(ms); }
  void run_to_stop(long long limit_ms) {
    column_.run(limit_ms, [this] { return !rig.s().Timer1.enabled(); });
  }

  testing::Rig rig;

 private:
  static sim::ColumnConfig config(double volume_l) {
    sim::ColumnConfig c;
    c.volume_l = volume_l;
    return c;
  }
  testing::ColumnLoop column_;

 public:
  Journal journal;
  int ticks = 0;
};

// The program's way: the chart is built with the menu item and fed from the
// first tick; the operator opens it when the run has ended. The picture is
// written to FLUVERT_CHART_SCREENSHOT when that is set.
TEST(ChartWindow, DrawsAWholeTenHourRunOffscreen) {
  ChartRun run(30);
  QWidget main;
  main.setGeometry(0, 0, 280, 350);
  QMenu file;
  ChartWindow* chart = window::install_chart_menu_item(&file, &main, run.rig.c());
  chart->resize(900, 600);
  run.feed(*chart);
  run.run_to_stop(12 * kHourMs);
  ASSERT_FALSE(run.rig.s().Timer1.enabled()) << "the run did not end";
  EXPECT_GT(run.rig.clock.now(), 9 * kHourMs);
  EXPECT_EQ(run.rig.s().stop_reason, "Достигнут предел температуры бака");
  file.findChild<QAction*>("chart")->trigger();
  QCoreApplication::processEvents();

  const auto& h = chart->history();
  ASSERT_EQ(h.stops().size(), 1u);
  EXPECT_EQ(h.stops()[0].reason, run.rig.s().stop_reason);
  const ChartPlot& plot = chart->plot();
  ASSERT_EQ(plot.strips().size(), 3u) << "packing, tank and cooler";

  // The last hour: the packing is held near its threshold, and its line is
  // tall enough to show the regulation.
  const QImage image = chart->grab().toImage();
  const QPoint at = plot.mapTo(chart, QPoint(0, 0));
  const QRect pr = plot.picture_rect().translated(at);
  const auto& packing = plot.strips()[0];
  EXPECT_LT(packing.scale.high - packing.scale.low, 10);
  const QRect strip(pr.left(), pr.top() + packing.top, pr.width(), packing.height);
  EXPECT_GT(rows_with(image, kPacking, strip), 8) << "the regulation is a flat line";
  // The stop: a line through the plot and its mark with the reason under it.
  const QRect below(pr.left(), pr.bottom() + 1, pr.width(), image.height() - pr.bottom() - 1);
  EXPECT_GT(rows_with(image, kStop, pr), pr.height() / 2) << "no stop line";
  EXPECT_GT(rows_with(image, kStop, below.intersected(image.rect())), 5) << "no stop mark";

  // The whole run on its own axis: from the start of the run, with room to spare.
  chart->findChild<QComboBox*>("range")->setCurrentIndex(2);
  EXPECT_EQ(plot.axis().span().from, epoch_ms(0));
  EXPECT_GE(plot.axis().span().to, h.latest_ms());
  if (const char* out = std::getenv("FLUVERT_CHART_SCREENSHOT")) {
    chart->findChild<QComboBox*>("range")->setCurrentIndex(1);
    EXPECT_TRUE(chart->grab().toImage().save(QString::fromLocal8Bit(out), "PNG")) << out;
  }
  delete chart;
}

TEST(ChartWindow, OpenedMidRunShowsTheJournalBeforeAndEveryTickAfter) {
  ChartRun run;
  run.run_to(40 * kMinuteMs);
  const auto before = run.journal.read_day(kDay.year(), kDay.month(), kDay.day());
  ASSERT_GT(before.size(), 20u);

  ChartWindow chart;
  chart.resize(900, 560);
  chart.load_journal(run.rig.c(), kDay);
  chart.show();
  run.feed(chart);
  run.run_to(80 * kMinuteMs);

  const ChartHistory& h = chart.history();
  EXPECT_EQ(h.size(), before.size() + static_cast<std::size_t>(run.ticks));
  EXPECT_EQ(h.back().ms, epoch_ms(run.rig.clock.now() / 2000 * 2000));
  // The run began at the journal's "system start", before the chart opened.
  EXPECT_EQ(h.span(ChartRange::WholeRun, 0).from, epoch_ms(0));
  // The journal's lines from before the first log read hold the window's
  // design captions, no reading: the packing's line starts cold at the first tick.
  const auto& s = h.samples();
  const auto first =
      std::find_if(s.begin(), s.end(), [](const auto& x) { return window::has(x.t[1]); });
  ASSERT_NE(first, s.end());
  EXPECT_EQ(first->ms, epoch_ms(2000));
  EXPECT_LT(first->t[1], 25);
  EXPECT_EQ(chart.plot().strips().size(), 3u);
}

TEST(ChartWindow, AnEarlierDayIsReadFromItsOwnJournal) {
  testing::Rig rig;
  const QDate yesterday = kDay.addDays(-1), before = kDay.addDays(-2);
  long long now = 0;
  QDate day = before;
  Journal journal(rig.c(), [&] { return local_time(now, day); });
  rig.c().events = &journal;
  set_row_enabled(rig.s(), 2, true);
  for (const QDate d : {before, yesterday, kDay}) {
    day = d;
    now = 0;
    rig.s().T(2).text = d == yesterday ? "78.50" : "60.00";
    rig.c().note("system start", "Старт системы");
    now = 3 * kHourMs;
    rig.s().T(2).text = d == yesterday ? "78.90" : "61.00";
    rig.c().note("system stop", d == yesterday ? "Перегрев холодильника" : "Стоп");
  }

  ChartWindow chart;
  chart.resize(700, 420);
  chart.watch(rig.c());
  chart.sample(make_status(rig.c()), when(3 * kHourMs + 2000));
  chart.load_journal(rig.c(), kDay);
  chart.list_days();
  auto* days = chart.findChild<QComboBox*>("day");
  ASSERT_NE(days, nullptr);
  ASSERT_GE(days->count(), 3);
  EXPECT_EQ(days->itemData(1).toDate(), yesterday) << "newest first";
  EXPECT_EQ(days->itemData(2).toDate(), before);

  chart.show_day(yesterday);
  const ChartHistory& h = chart.shown_history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.samples()[0].ms, when(0, yesterday).toMSecsSinceEpoch());
  EXPECT_FLOAT_EQ(h.samples()[1].t[1], 78.9f);
  ASSERT_EQ(h.stops().size(), 1u);
  EXPECT_EQ(h.stops()[0].reason, "Перегрев холодильника");
  // Today goes on being fed meanwhile and comes back with the first choice.
  chart.sample(make_status(rig.c()), when(3 * kHourMs + 4000));
  chart.show_day(QDate());
  EXPECT_EQ(&chart.shown_history(), &chart.history());
  EXPECT_EQ(chart.history().back().ms, epoch_ms(3 * kHourMs + 4000));
}

TEST(ChartWindow, TheMainWindowsFileMenuOpensIt) {
  testing::Rig rig;
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(rig.dir.path());
  {
    window::MainWindow win(rig.c());
    auto* file = win.findChild<QMenu*>("file");
    ASSERT_NE(file, nullptr);
    QAction* item = file->findChild<QAction*>("chart");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(win.chart(), nullptr);
    EXPECT_FALSE(win.chart()->isVisible());
    item->trigger();
    EXPECT_TRUE(win.chart()->isVisible());
  }
  std::filesystem::current_path(home);
}

TEST(ChartWindow, TheFileMenuItemOpensItBesideTheMainWindowOnce) {
  testing::Rig rig;
  long long now = 0;
  Journal journal(rig.c(), [&] { return local_time(now); });
  rig.c().events = &journal;
  QWidget main;
  main.setGeometry(0, 0, 200, 300);
  main.show();
  QMenu file;
  ChartWindow* chart = window::install_chart_menu_item(&file, &main, rig.c());
  chart->resize(400, 300);
  QAction* item = file.findChild<QAction*>("chart");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QString::fromUtf8("График температур"));
  EXPECT_FALSE(chart->isVisible());

  // Events still reach the journal; a start begins the run at the next tick
  // (here one that finds nothing to do).
  chart->watch(rig.c(), [&] { return when(now); });
  run_event(rig.c(), [&] {
    rig.c().note("system start", "Старт системы");
    rig.c().run_started_ms = now;
  });
  now = 2000;
  run_event(rig.c(), [&] { ++rig.c().ticks; });
  EXPECT_EQ(journal.read_day(2024, 5, 1).size(), 1u);
  EXPECT_EQ(chart->history().span(ChartRange::WholeRun, 0).from, epoch_ms(2000));

  item->trigger();
  EXPECT_TRUE(chart->isVisible());
  EXPECT_TRUE(chart->journal_loaded());
  EXPECT_GT(chart->x(), main.frameGeometry().right());
  // The journal's line comes before the first tick; the run still begins at
  // the tick that followed the start.
  EXPECT_EQ(chart->history().size(), 2u);
  EXPECT_EQ(chart->history().span(ChartRange::WholeRun, 0).from, epoch_ms(2000));

  // Opened again where the operator left it, without reading the journal again.
  chart->hide();
  chart->move(500, 20);
  item->trigger();
  EXPECT_EQ(chart->pos(), QPoint(500, 20));
  EXPECT_EQ(chart->history().size(), 2u);

  delete chart;
  EXPECT_EQ(rig.c().events, &journal);
}

// The chart opens beside the main window, never under it: the main window
// stays on top and would cover the chart's newest minutes.
TEST(ChartWindow, OpensBesideTheMainWindowNeverUnderIt) {
  const QRect room(0, 0, 1920, 1040);
  struct Case {
    const char* name;
    QRect main;
    QSize chart;
    QRect expected;
  } cases[] = {
      {"to the right", {100, 100, 300, 400}, {900, 600}, {408, 100, 900, 600}},
      {"to the left", {1500, 100, 300, 400}, {900, 600}, {592, 100, 900, 600}},
      {"narrower on the wider side", {700, 100, 300, 400}, {1000, 600}, {1008, 100, 912, 600}},
      {"below when no side has room", {200, 50, 1500, 300}, {900, 600}, {0, 358, 900, 600}},
      {"kept on the screen", {100, 900, 300, 100}, {900, 600}, {408, 440, 900, 600}},
  };
  for (const Case& k : cases) {
    const QRect r = window::place_beside_rect(k.main, k.chart, 400, room);
    EXPECT_EQ(r, k.expected) << k.name;
    EXPECT_FALSE(r.intersects(k.main)) << k.name;
  }
}

}  // namespace
}  // namespace fluvert
