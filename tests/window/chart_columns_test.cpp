// The chart's rules without a display: what a tick leaves, the spans, which
// moment each pixel column shows, the scale a strip takes from its readings
// and what a column gathers.
#include "window/chart_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "state/status.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using window::ChartColumns;
using window::ChartHistory;
using window::ChartRange;
using window::ChartSample;
using window::ColumnAxis;
using window::kHourMs;
using window::kMinuteMs;
using window::TimeSpan;
using window::ValueScale;

const float N = window::kNoValue;

ChartSample row1(long long ms, float t, int valve = -1) {
  ChartSample s;
  s.ms = ms;
  s.t[0] = t;
  s.valve = static_cast<std::int8_t>(valve);
  s.rows = 1;
  return s;
}

bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// ---- What a tick leaves ----

struct SampleCase {
  const char* name;
  bool rows[4];
  const char* captions[4];
  const char* Klapan_status;
  float t[4];
  float v[5];
  int valve;
  int mask;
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
  EXPECT_EQ(got.rows, p.mask);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, SampleOf,
    ::testing::Values(
        // Rows out of use show their threshold text; the chart leaves them out.
        SampleCase{"CondenserAndPackingOnly",
                   {true, true, false, false},
                   {"78.50", "66.25", "88", "45"},
                   "1",
                   {78.5f, 66.25f, N, N},
                   {88, 77, N, N, N},
                   1,
                   0b0011},
        // The cooler row has two thresholds; the comma ends the number, as for the checks.
        SampleCase{"CoolerRowWithBothThresholds",
                   {false, true, true, true},
                   {"88", "78,5", "91.00", "30.10"},
                   "0",
                   {N, 78, 91, 30.1f},
                   {N, 77, 88, 45, 30},
                   0,
                   0b1110},
        // A read error would pull the scale to zero: it is a gap.
        SampleCase{"ReadErrorsAreGaps",
                   {true, true, true, true},
                   {"0.00", "", "x", "30"},
                   "",
                   {N, N, N, 30},
                   {88, 77, 88, 45, 30},
                   -1,
                   0b1111}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Spans ----

struct SpanCase {
  const char* name;
  std::vector<long long> samples;
  std::vector<long long> run_starts;
  std::vector<long long> stops;
  ChartRange range;
  TimeSpan want;
};

class Span : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Span, EndsAtTheLatestSampleOrStop) {
  const auto& p = GetParam();
  ChartHistory h;
  for (long long ms : p.samples) h.add(row1(ms, 50));
  for (long long ms : p.run_starts) h.mark_run_start(ms);
  for (long long ms : p.stops) h.mark_stop(ms, "стоп");
  EXPECT_EQ(h.span(p.range, 5000), p.want);
}

const std::vector<long long> kThreeSamples{kHourMs, 90 * kMinuteMs, 3 * kHourMs};
INSTANTIATE_TEST_SUITE_P(
    Chart, Span,
    ::testing::Values(
        SpanCase{"TenMinutes",
                 kThreeSamples,
                 {},
                 {},
                 ChartRange::TenMinutes,
                 {3 * kHourMs - 10 * kMinuteMs, 3 * kHourMs}},
        SpanCase{"Hour", kThreeSamples, {}, {}, ChartRange::Hour, {2 * kHourMs, 3 * kHourMs}},
        // A stop between ticks (the operator's button) moves the end.
        SpanCase{"AStopAfterTheLastTick",
                 kThreeSamples,
                 {},
                 {3 * kHourMs + 700},
                 ChartRange::Hour,
                 {2 * kHourMs + 700, 3 * kHourMs + 700}},
        // A start later than the latest sample has not shown anything yet.
        SpanCase{"WholeRunFromTheLatestStart",
                 kThreeSamples,
                 {0, 70 * kMinuteMs, 5 * kHourMs},
                 {},
                 ChartRange::WholeRun,
                 {70 * kMinuteMs, 3 * kHourMs}},
        SpanCase{"WholeRunWithoutAStart",
                 kThreeSamples,
                 {},
                 {},
                 ChartRange::WholeRun,
                 {kHourMs, 3 * kHourMs}},
        SpanCase{"NothingYetEndsNow", {}, {}, {}, ChartRange::Hour, {5000 - kHourMs, 5000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChartHistory, StaysInTimeOrderAndWithinItsCapacity) {
  ChartHistory h(10);
  for (long long ms : {0, 1000, 2000, 3000}) h.add(row1(ms, 50));
  // The clock was set back: what lies after the new time goes.
  h.add(row1(1500, 51));
  // The journal read back at opening adds only what came before the ticks.
  h.add_older({row1(-2000, 40), row1(-1000, 41), row1(0, 42), row1(500, 43)});
  std::vector<long long> got;
  for (const auto& s : h.samples()) got.push_back(s.ms);
  EXPECT_EQ(got, (std::vector<long long>{-2000, -1000, 0, 1000, 1500}));

  for (int i = 0; i < 6; ++i) h.add(row1(2000 + i * 1000, 50));
  // Eleven samples in a history of ten: the oldest tenth and the excess go.
  EXPECT_EQ(h.size(), 9u);
  EXPECT_EQ(h.samples().front().ms, 0);
}

// ---- Columns of the time axis ----

TEST(ColumnAxis, ASlidingSpanEndsInItsLastColumnAndMovesByWholeColumns) {
  // An hour on 800 columns: 4.5 s a column.
  const long long latest = 1'700'000'000'000;
  const ColumnAxis a = window::sliding_axis(kHourMs, 800, latest);
  EXPECT_EQ(a.column(latest), a.last());
  EXPECT_LE(a.start_ms(a.last()), latest);
  EXPECT_GT(a.start_ms(a.last() + 1), latest);
  EXPECT_NEAR(static_cast<double>(a.span().to - a.span().from), kHourMs, 1);
  // The next tick: the same columns, one further on or none.
  const ColumnAxis b = window::sliding_axis(kHourMs, 800, latest + 2000);
  EXPECT_EQ(b.col_ms, a.col_ms);
  EXPECT_EQ(b.origin_ms, a.origin_ms);
  EXPECT_LE(b.first - a.first, 1);
  EXPECT_EQ(b.column(latest), a.column(latest));
}

TEST(ColumnAxis, TheWholeRunStaysPutUntilTheRunFillsIt) {
  const long long start = 1'700'000'000'000;
  struct Case {
    long long elapsed, length;
  };
  for (const Case c : {Case{0, 10 * kMinuteMs}, Case{10 * kMinuteMs - 1, 10 * kMinuteMs},
                       Case{10 * kMinuteMs, 20 * kMinuteMs}, Case{50 * kMinuteMs, kHourMs},
                       Case{5 * kHourMs, 6 * kHourMs}, Case{10 * kHourMs, 12 * kHourMs},
                       Case{30 * kHourMs, 48 * kHourMs}}) {
    EXPECT_EQ(window::run_length_ms(c.elapsed), c.length) << c.elapsed;
    const ColumnAxis a = window::run_axis(start, start + c.elapsed, 600);
    EXPECT_EQ(a.first, 0);
    EXPECT_EQ(a.span(), (TimeSpan{start, start + c.length}));
    EXPECT_TRUE(a.shown(a.column(start + c.elapsed))) << c.elapsed;
  }
}

TEST(ColumnAxis, GridLinesFallOnRoundLocalTimes) {
  struct Case {
    long long span, step;
  };
  for (const Case c : {Case{10 * kMinuteMs, 2 * kMinuteMs}, Case{kHourMs, 10 * kMinuteMs},
                       Case{12 * kHourMs, 2 * kHourMs}, Case{48 * kHourMs, 6 * kHourMs}})
    EXPECT_EQ(window::grid_step_ms(c.span), c.step) << c.span;

  // Ten minutes on 600 columns of a second each, from 09:00:30 local time
  // at two hours east of UTC: lines at 09:02, 09:04, ... 09:10.
  const long long offset = 2 * kHourMs;
  ColumnAxis a;
  a.origin_ms = 9 * kHourMs + 30'000 - offset;
  a.col_ms = 1000;
  a.width = 600;
  std::vector<long long> lines;
  for (long long c = a.first; c <= a.last(); ++c)
    if (window::grid_column(a, c, 2 * kMinuteMs, offset)) lines.push_back(c);
  EXPECT_EQ(lines, (std::vector<long long>{90, 210, 330, 450, 570}));
}

// The grid's columns found step by step are those found column by column,
// on columns of a fractional length whose starts are rounded, at offsets
// east and west of UTC and at a line in the first column.
TEST(ColumnAxis, TheNextGridColumnIsTheNextColumnHoldingALine) {
  struct Case {
    const char* name;
    long long origin_ms;
    double col_ms;
    long long first, step_ms, offset_ms;
  };
  for (const Case c : {Case{"hour on 688", 1'700'000'000'000, kHourMs / 688.0, 326'000'123,
                            10 * kMinuteMs, kHourMs},
                       Case{"ten minutes on 701", 1'700'000'000'000, 10 * kMinuteMs / 701.0, -5,
                            2 * kMinuteMs, -5 * kHourMs},
                       Case{"line in the first column", 0, 1000, 120, 2 * kMinuteMs, 0},
                       Case{"whole days", 1'700'000'000'007, 48 * kHourMs / 613.0, 0, 6 * kHourMs,
                            3 * kHourMs + 30 * kMinuteMs}}) {
    ColumnAxis a;
    a.origin_ms = c.origin_ms;
    a.col_ms = c.col_ms;
    a.first = c.first;
    a.width = 2000;
    std::vector<long long> each, stepped;
    for (long long k = a.first; k <= a.last(); ++k)
      if (window::grid_column(a, k, c.step_ms, c.offset_ms)) each.push_back(k);
    for (long long k = window::next_grid_column(a, a.first, c.step_ms, c.offset_ms); k <= a.last();
         k = window::next_grid_column(a, k + 1, c.step_ms, c.offset_ms))
      stepped.push_back(k);
    EXPECT_FALSE(each.empty()) << c.name;
    EXPECT_EQ(stepped, each) << c.name;
  }
}

// ---- The scale of a strip ----

TEST(ValueScale, FollowsTheReadingsSoThatARegulationOfTenthsIsTall) {
  struct Case {
    double lo, hi;
  };
  for (const Case c : {Case{78.5, 78.9}, Case{78.7, 78.7}, Case{20, 95}, Case{-3, 2}}) {
    const ValueScale s = window::follow_scale(c.lo, c.hi);
    EXPECT_LT(s.low, c.lo) << c.lo;
    EXPECT_GT(s.high, c.hi) << c.hi;
    EXPECT_TRUE(window::scale_suits(s, c.lo, c.hi));
  }
  // ±0.2 °C takes a fifth of its strip or more.
  const ValueScale reg = window::follow_scale(78.5, 78.9);
  EXPECT_LE(reg.high - reg.low, 2.0);
  EXPECT_EQ(window::follow_scale(20, 95), (ValueScale{10, 110}));
}

TEST(ValueScale, IsKeptWhileItSuitsGrowsWithRoomAndNarrowsAfterAWarmUp) {
  const ValueScale held{78, 79.5};
  EXPECT_EQ(window::rescale(held, 78.4, 79.1), held);
  // Climbing out: the new scale leaves room above for the climb to go on.
  const ValueScale grown = window::rescale(held, 78.4, 80.5);
  EXPECT_GE(grown.high, 81.5);
  EXPECT_LT(grown.low, 78.4);
  EXPECT_EQ(window::rescale(grown, 78.4, 81.0), grown);
  // The warm-up left the span: the scale closes in on what is left.
  const ValueScale warm{10, 90};
  EXPECT_EQ(window::rescale(warm, 78.5, 78.9), window::follow_scale(78.5, 78.9));
}

// ---- What the columns gather ----

TEST(ChartColumns, AValveSwitchedFasterThanTheColumnsShowsItsOpenShare) {
  ChartColumns cols;
  ColumnAxis a;
  a.col_ms = 2000;
  a.width = 2;
  cols.reset(a);
  cols.add_valve(0, 1000, true);
  cols.add_valve(1000, 2000, false);
  cols.add_valve(2000, 3000, true);
  cols.add_valve(3000, 3500, false);
  const auto touched = cols.add_valve(3500, 4000, true);
  EXPECT_EQ(touched, (std::pair<long long, long long>{1, 1}));
  EXPECT_FLOAT_EQ(cols.valve_share(0), 0.5f);
  EXPECT_FLOAT_EQ(cols.valve_share(1), 0.75f);
  // Nothing known, and outside the shown columns.
  ChartColumns none;
  none.reset(a);
  none.add_valve(-5000, -1000, true);
  EXPECT_EQ(none.valve_share(0), -1);
  EXPECT_EQ(none.valve_share(2), -1);
}

TEST(ChartColumns, MovingOnForgetsExactlyTheColumnsThatWentOut) {
  ChartColumns cols;
  ColumnAxis a;
  a.col_ms = 1000;
  a.width = 4;
  cols.reset(a);
  const float readings[] = {70, 71, 90, 72};
  for (int c = 0; c < 4; ++c) cols.add_reading(1, c, readings[c]);
  cols.add_valve(0, 4000, true);
  double lo = 0, hi = 0;
  ASSERT_TRUE(cols.row_range(1, lo, hi));
  EXPECT_EQ(lo, 70);
  EXPECT_EQ(hi, 90);
  // Two columns on: 70 and 71 went out, the new columns are empty.
  cols.move_to(2);
  cols.add_reading(1, 4, 73);
  ASSERT_TRUE(cols.row_range(1, lo, hi));
  EXPECT_EQ(lo, 72);
  EXPECT_EQ(hi, 90);
  // A reading after the question widens the answer.
  cols.add_reading(1, 5, 95);
  ASSERT_TRUE(cols.row_range(1, lo, hi));
  EXPECT_EQ(hi, 95);
  EXPECT_EQ(cols.valve_share(3), 1);
  EXPECT_EQ(cols.valve_share(4), -1);
  EXPECT_FALSE(cols.row_range(2, lo, hi));
  // Further on than the width: everything goes.
  cols.move_to(20);
  EXPECT_FALSE(cols.row_range(1, lo, hi));
  // A reading outside the shown columns is not gathered.
  cols.add_reading(1, 5, 10);
  EXPECT_FALSE(cols.row_range(1, lo, hi));
}

}  // namespace
}  // namespace fluvert
