// The temperature chart: what it keeps of the ticks and the journal, how it
// cuts its lines to a span, and the window drawn offscreen after a run of the
// controller against the simulated column. Time runs on the virtual clock.
#include "window/chart_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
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
#include "window/chart_plots.h"
#include "window/main_window.h"

namespace fluvert {
namespace {

using window::ChartHistory;
using window::ChartPoint;
using window::ChartRange;
using window::ChartSample;
using window::ChartSegment;
using window::ChartWindow;
using window::kNoValue;
using window::TimeSpan;
using window::ValveStretch;
using Segments = std::vector<ChartSegment>;

constexpr long long kMinuteMs = 60'000;
constexpr long long kHourMs = 60 * kMinuteMs;
constexpr long long kClockStartS = 9 * 3600;  // runs begin at 09:00:00

const QDate kDay(2024, 5, 1);

// Virtual time as the local time of the day of the run, for the chart and
// for the journal.
QDateTime when(long long ms) { return QDateTime(kDay, QTime(9, 0)).addMSecs(ms); }
long long epoch_ms(long long ms) { return when(ms).toMSecsSinceEpoch(); }
LocalDateTime local_time(long long ms) {
  const long long s = kClockStartS + ms / 1000;
  return {kDay.year(),
          kDay.month(),
          kDay.day(),
          static_cast<int>(s / 3600),
          static_cast<int>(s / 60 % 60),
          static_cast<int>(s % 60)};
}

ChartSample row1(long long ms, double t, double v = kNoValue, int valve = -1) {
  ChartSample s;
  s.ms = ms;
  s.t[0] = t;
  s.v[0] = v;
  s.valve = valve;
  return s;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// ---- What a tick leaves ----

struct SampleCase {
  const char* name;
  bool rows[4];
  const char* captions[4];
  const char* Klapan_status;
  double t[4];
  double v[5];
  int valve;
};

class SampleOf : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleOf, TakesTheRowsInUseTheirThresholdsAndTheValve) {
  const auto& p = GetParam();
  testing::Rig rig;
  ControlState& s = rig.s();
  for (int k = 1; k <= 4; ++k) {
    set_row_enabled(s, k, p.rows[k - 1]);
    s.T(k).text = p.captions[k - 1];
  }
  s.V(4).set(450);
  s.V(5).set(300);
  s.Klapan_status = p.Klapan_status;
  const ChartSample got = window::sample_of(make_status(rig.c()), 1234);
  EXPECT_EQ(got.ms, 1234);
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(same(got.t[k], p.t[k])) << "T(" << k + 1 << ") " << got.t[k];
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(same(got.v[i], p.v[i])) << "V(" << i + 1 << ") " << got.v[i];
  EXPECT_EQ(got.valve, p.valve);
}

const double N = kNoValue;
INSTANTIATE_TEST_SUITE_P(
    Chart, SampleOf,
    ::testing::Values(
        // Rows out of use show their threshold text; the chart leaves them out.
        SampleCase{"CondenserAndPackingOnly",
                   {true, true, false, false},
                   {"78.50", "66.25", "88", "45"},
                   "1",
                   {78.5, 66.25, N, N},
                   {88, 77, N, N, N},
                   1},
        // The cooler row has two thresholds; the comma ends the number, as for the checks.
        SampleCase{"CoolerRowWithBothThresholds",
                   {false, true, true, true},
                   {"88", "78,5", "91.00", "30.10"},
                   "0",
                   {N, 78, 91, 30.1},
                   {N, 77, 88, 45, 30},
                   0},
        // A read error would pull the scale to zero: it is a gap.
        SampleCase{"ReadErrorsAreGaps",
                   {true, true, true, true},
                   {"0.00", "", "x", "30"},
                   "",
                   {N, N, N, 30},
                   {88, 77, 88, 45, 30},
                   -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Lines over a span ----

TEST(ChartHistory, ALineBreaksAtAGapAndRunsInFromTheLeftEdge) {
  ChartHistory h;
  const double t[] = {70, 71, N, 73, 74, 75};
  for (int i = 0; i < 6; ++i) h.add(row1(i * 1000, t[i]));
  EXPECT_EQ(h.temperature(1, {1500, 5000}, 1000),
            (Segments{{{1000, 71}}, {{3000, 73}, {4000, 74}, {5000, 75}}}));
  EXPECT_TRUE(h.temperature(2, {0, 5000}, 1000).empty());
}

TEST(ChartHistory, ALongSpanKeepsEachBucketsPeaksAndEnds) {
  ChartHistory h;
  for (int i = 0; i < 100; ++i) h.add(row1(i * 1000, i == 37 ? 90 : i == 62 ? 10 : 50));
  EXPECT_EQ(h.temperature(1, {0, 99000}, 4), (Segments{{{0, 50},
                                                        {24000, 50},
                                                        {25000, 50},
                                                        {37000, 90},
                                                        {49000, 50},
                                                        {50000, 50},
                                                        {62000, 10},
                                                        {74000, 50},
                                                        {75000, 50},
                                                        {99000, 50}}}));
}

TEST(ChartHistory, AThresholdIsSteppedAndAFlatStretchIsTwoPoints) {
  ChartHistory h;
  const double v[] = {88, 88, 88, 90, 90, N, 90};
  for (int i = 0; i < 7; ++i) h.add(row1(i * 1000, 50, v[i]));
  EXPECT_EQ(h.threshold(1, {0, 6000}),
            (Segments{{{0, 88}, {3000, 88}, {3000, 90}, {4000, 90}}, {{6000, 90}}}));
}

TEST(ChartHistory, TheValveHoldsUntilTheNextSampleAndIsCutToTheSpan) {
  ChartHistory h;
  const int valve[] = {-1, 1, 1, 0, 0, 1};
  for (int i = 0; i < 6; ++i) h.add(row1(i * 1000, 50, N, valve[i]));
  using V = std::vector<ValveStretch>;
  EXPECT_EQ(h.valve({1500, 4500}), (V{{1500, 3000, true}, {3000, 4500, false}}));
  // Before the first switching the valve is not known.
  EXPECT_EQ(h.valve({500, 4500}), (V{{1000, 3000, true}, {3000, 4500, false}}));
}

TEST(ChartHistory, AValveSwitchedFasterThanThePixelsShowsItsOpenShare) {
  using V = std::vector<ValveStretch>;
  using S = std::vector<window::ValveShare>;
  const V every_second{{0, 1000, true},
                       {1000, 2000, false},
                       {2000, 3000, true},
                       {3000, 3500, false},
                       {3500, 4000, true}};
  EXPECT_EQ(window::valve_shares(every_second, {0, 4000}, 2),
            (S{{0, 2000, 0.5}, {2000, 4000, 0.75}}));
  EXPECT_EQ(window::valve_shares(every_second, {0, 4000}, 1), (S{{0, 4000, 0.625}}));
  // Time with nothing known stays empty; equal neighbours are one stretch.
  EXPECT_EQ(window::valve_shares(V{{1000, 2000, true}}, {0, 4000}, 4), (S{{1000, 2000, 1.0}}));
  EXPECT_EQ(window::valve_shares(V{{0, 4000, false}}, {0, 4000}, 4), (S{{0, 4000, 0.0}}));
}

struct SpanCase {
  const char* name;
  std::vector<long long> samples;
  std::vector<long long> run_starts;
  ChartRange range;
  TimeSpan want;
};

class Span : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Span, EndsAtTheLatestSample) {
  const auto& p = GetParam();
  ChartHistory h;
  for (long long ms : p.samples) h.add(row1(ms, 50));
  for (long long ms : p.run_starts) h.mark_run_start(ms);
  EXPECT_EQ(h.span(p.range, 5000), p.want);
}

const std::vector<long long> kThreeSamples{kHourMs, 90 * kMinuteMs, 3 * kHourMs};
INSTANTIATE_TEST_SUITE_P(
    Chart, Span,
    ::testing::Values(
        SpanCase{"TenMinutes",
                 kThreeSamples,
                 {},
                 ChartRange::TenMinutes,
                 {3 * kHourMs - 10 * kMinuteMs, 3 * kHourMs}},
        SpanCase{"Hour", kThreeSamples, {}, ChartRange::Hour, {2 * kHourMs, 3 * kHourMs}},
        // A start later than the latest sample has not shown anything yet.
        SpanCase{"WholeRunFromTheLatestStart",
                 kThreeSamples,
                 {0, 70 * kMinuteMs, 5 * kHourMs},
                 ChartRange::WholeRun,
                 {70 * kMinuteMs, 3 * kHourMs}},
        SpanCase{"WholeRunWithoutAStart",
                 kThreeSamples,
                 {},
                 ChartRange::WholeRun,
                 {kHourMs, 3 * kHourMs}},
        SpanCase{"AShortRunGetsAMinute",
                 {kHourMs},
                 {kHourMs},
                 ChartRange::WholeRun,
                 {kHourMs, kHourMs + kMinuteMs}},
        SpanCase{"NothingYetEndsNow", {}, {}, ChartRange::Hour, {5000 - kHourMs, 5000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChartHistory, StaysInTimeOrderAndWithinItsCapacity) {
  ChartHistory h(10);
  for (long long ms : {0, 1000, 2000, 3000}) h.add(row1(ms, 50));
  // The clock was set back: what lies after the new time goes.
  h.add(row1(1500, 51));
  // The journal read back at opening adds only what came before the ticks.
  h.add_older({row1(-2000, 40), row1(-1000, 41), row1(0, 42), row1(500, 43)});
  std::vector<double> got;
  for (const auto& seg : h.temperature(1, {-2000, 1500}, 1000))
    for (const auto& p : seg) got.push_back(p.ms);
  EXPECT_EQ(got, (std::vector<double>{-2000, -1000, 0, 1000, 1500}));

  for (int i = 0; i < 6; ++i) h.add(row1(2000 + i * 1000, 50));
  // Eleven samples in a history of ten: the oldest tenth and the excess go.
  EXPECT_EQ(h.size(), 9u);
  EXPECT_EQ(h.span(ChartRange::WholeRun, 0).from, 0);
}

// ---- The window on a simulated run ----

// The controller in liquid take-off on the simulated column, with the day's
// journal; rows 2 to 4 are in use (the packing governs).
class ChartRun {
 public:
  ChartRun()
      : column_(rig, sim::ColumnConfig{}, kClockStartS),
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

  testing::Rig rig;

 private:
  testing::ColumnLoop column_;

 public:
  Journal journal;
  int ticks = 0;
};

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
  const TimeSpan whole = h.span(ChartRange::WholeRun, 0);
  EXPECT_EQ(whole.from, epoch_ms(0));
  // The journal's lines from before the first log read hold the window's
  // design captions, no reading: the packing's line starts cold at the first tick.
  const auto packing = h.temperature(2, whole, 100000);
  ASSERT_FALSE(packing.empty());
  EXPECT_EQ(packing.front().front().ms, epoch_ms(2000));
  EXPECT_LT(packing.front().front().y, 25);

  const auto& plots = chart.plots();
  EXPECT_EQ(plots.shown_points(0), 0) << "the condenser row is out of use";
  for (int line : {1, 2, 3, 5, 6, 7, 8}) EXPECT_GT(plots.shown_points(line), 1) << line;
  EXPECT_EQ(plots.shown_points(4), 0) << "V(1) belongs to the row out of use";
  // 1800 ticks in the last hour on some 800 pixels: about one point a pixel.
  EXPECT_GT(plots.shown_points(1), 800);
  EXPECT_LE(plots.shown_points(1), 1801);
  // From the cold cooler to the tank's end-of-process threshold.
  EXPECT_LE(plots.value_low(), 20);
  EXPECT_GE(plots.value_high(), 95);

  auto* range = chart.findChild<QComboBox*>("range");
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(chart.range(), ChartRange::Hour);
  range->setCurrentIndex(0);
  EXPECT_EQ(chart.range(), ChartRange::TenMinutes);
  EXPECT_EQ(plots.shown_points(1), 1 + 10 * 30 + 1) << "every tick and the one before";
  range->setCurrentIndex(2);
  EXPECT_EQ(chart.range(), ChartRange::WholeRun);
  // 80 minutes in a plot some 800 pixels wide: thinned out, peaks kept.
  EXPECT_LT(plots.shown_points(1), static_cast<int>(h.size()));
}

// The program's way: the chart is built with the menu item and fed from the
// first tick; the operator opens it an hour into the run. The picture is
// written to FLUVERT_CHART_SCREENSHOT when that is set.
TEST(ChartWindow, DrawsTheLastHourOfARunOffscreen) {
  ChartRun run;
  QWidget main;
  main.setGeometry(0, 0, 280, 350);
  QMenu file;
  ChartWindow* chart = window::install_chart_menu_item(&file, &main, run.rig.c());
  chart->resize(900, 560);
  run.feed(*chart);
  run.run_to(65 * kMinuteMs);
  file.findChild<QAction*>("chart")->trigger();
  // The charts lay themselves out in posted events, as the event loop would
  // deliver them before painting; the band then lines up with the plot.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();

  const QImage image = chart->grab().toImage();
  ASSERT_EQ(image.size(), chart->size());
  QSet<QRgb> colours;
  int open = 0, closed = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb px = image.pixel(x, y);
      colours.insert(px);
      open += px == qRgb(120, 210, 120);
      closed += px == qRgb(235, 150, 150);
    }
  EXPECT_GT(colours.size(), 50) << "the chart drew nothing";
  EXPECT_GT(open, 500) << "no open valve in the band";
  EXPECT_GT(closed, 500) << "no closed valve in the band";
  if (const char* out = std::getenv("FLUVERT_CHART_SCREENSHOT")) {
    EXPECT_TRUE(image.save(QString::fromLocal8Bit(out), "PNG")) << out;
  }
  delete chart;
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

}  // namespace
}  // namespace fluvert

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Qt puts the C library into the user's locale; the core needs "C".
  std::setlocale(LC_NUMERIC, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
