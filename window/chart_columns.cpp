/*
 * Turns moments into pixel columns and readings into value scales, and gathers each column's
 * figures in a ring. sliding_axis or run_axis makes an axis, reset sizes the ring to it, and
 * move_to follows when it slides. Readings and valve spans go in by column, and row_range gives
 * the extremes by which scale_suits and rescale judge a scale. reset must come first: the ring is
 * empty until then, and its size is a divisor.
 */
#include "window/chart_columns.h"

#include <algorithm>
#include <limits>

namespace fluvert::window {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// C++ division rounds towards zero; one is taken off a negative inexact quotient, so -1 / 60000
// gives -1 and moments before the epoch keep their step.
long long floor_div(long long a, long long b) {
  const long long q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The unit a scale's ends are rounded to.
double end_unit(double width) { return width <= 3 ? 0.5 : width <= 10 ? 1 : width <= 30 ? 5 : 10; }

}  // namespace

ColumnAxis sliding_axis(long long span_ms, int width, long long latest_ms) {
  ColumnAxis a;
  a.width = std::max(width, 1);
  a.col_ms = static_cast<double>(std::max<long long>(span_ms, 1)) / a.width;
  // A 600 000 ms span on 600 columns gives 1000 ms each: a latest moment of 1 000 500 lies in
  // column 1000, so the first is 401.
  a.first = a.column(latest_ms) - a.width + 1;
  return a;
}

ColumnAxis run_axis(long long from_ms, long long latest_ms, int width) {
  ColumnAxis a;
  a.origin_ms = from_ms;
  a.width = std::max(width, 1);
  a.col_ms = static_cast<double>(run_length_ms(latest_ms - from_ms)) / a.width;
  return a;
}

long long run_length_ms(long long elapsed_ms) {
  static constexpr long long kMinutes[] = {10,     20,     30,     60,      2 * 60,  3 * 60,
                                           4 * 60, 6 * 60, 8 * 60, 12 * 60, 16 * 60, 24 * 60};
  // The comparison is strict because an axis leaves out its end: a run of exactly 10 minutes takes
  // 20, which keeps its latest moment shown.
  for (long long m : kMinutes)
    if (m * kMinuteMs > elapsed_ms) return m * kMinuteMs;
  const long long day = 24 * kHourMs;
  return (elapsed_ms / day + 1) * day;
}

long long grid_step_ms(long long span_ms) {
  static constexpr long long kMinutes[] = {1,  2,   5,   10,  15,  20,  30,
                                           60, 120, 180, 240, 360, 720, 1440};
  for (long long m : kMinutes)
    if (span_ms <= 8 * m * kMinuteMs) return m * kMinuteMs;
  return (span_ms / (8 * 24 * kHourMs) + 1) * 24 * kHourMs;
}

bool grid_column(const ColumnAxis& axis, long long c, long long step_ms, long long offset_ms) {
  // The multiples of step that lie before the column's start and before the
  // next column's start differ when one falls inside the column.
  const long long a = axis.start_ms(c) + offset_ms - 1;
  const long long b = axis.start_ms(c + 1) + offset_ms - 1;
  return floor_div(b, step_ms) > floor_div(a, step_ms);
}

long long next_grid_column(const ColumnAxis& axis, long long c, long long step_ms,
                           long long offset_ms) {
  // The first multiple of step after the one before column c's start: it
  // lies in the column whose [start, next start) holds it in UTC.
  const long long at =
      (floor_div(axis.start_ms(c) + offset_ms - 1, step_ms) + 1) * step_ms - offset_ms;
  long long g = std::max(c, axis.column(at));
  // The column's starts are rounded: the floor of the division may be one off.
  while (g > c && axis.start_ms(g) > at) --g;
  while (axis.start_ms(g + 1) <= at) ++g;
  return g;
}

ValueScale follow_scale(double lo, double hi) {
  // Readings 78.2..78.4 get the least margin, 0.3, making 77.9..78.7; that is widened about its
  // middle to 77.55..79.05 and rounded outwards to 77.5..79.5.
  const double margin = std::max(0.3, 0.08 * (hi - lo));
  double low = lo - margin, high = hi + margin;
  constexpr double kNarrowest = 1.5;
  if (high - low < kNarrowest) {
    const double mid = (low + high) / 2;
    low = mid - kNarrowest / 2;
    high = mid + kNarrowest / 2;
  }
  const double unit = end_unit(high - low);
  return {std::floor(low / unit) * unit, std::ceil(high / unit) * unit};
}

bool scale_suits(const ValueScale& s, double lo, double hi) {
  if (lo < s.low || hi > s.high) return false;
  const ValueScale want = follow_scale(lo, hi);
  return 3 * (want.high - want.low) >= s.high - s.low;
}

ValueScale rescale(const ValueScale& now, double lo, double hi) {
  if (scale_suits(now, lo, hi)) return now;
  ValueScale s = follow_scale(lo, hi);
  // Readings that climb out of the scale go on climbing (a column warming
  // up): half the width again on that side keeps the strip from being drawn
  // anew on every tick.
  const double grow = (s.high - s.low) / 2;
  const double unit = end_unit(s.high - s.low + grow);
  // Leaving 77.5..79.5 with readings 78.2..79.6 first gives 77.5..80; growing by 1.25 and rounding
  // to whole degrees makes it 77.5..82. A scale dropped for being too wide gets no such room.
  if (hi > now.high) s.high = std::ceil((s.high + grow) / unit) * unit;
  if (lo < now.low) s.low = std::floor((s.low - grow) / unit) * unit;
  return s;
}

double value_step(const ValueScale& s) {
  const double w = s.high - s.low;
  return w <= 2 ? 0.5 : w <= 5 ? 1 : w <= 10 ? 2 : w <= 25 ? 5 : w <= 50 ? 10 : 20;
}

ChartColumns::Column ChartColumns::empty_column() {
  Column c;
  // Infinities the wrong way round let the first reading replace both, and mark a column without
  // readings by lo > hi.
  c.lo.fill(kInf);
  c.hi.fill(-kInf);
  c.open_ms = c.known_ms = 0;
  return c;
}

void ChartColumns::reset(const ColumnAxis& axis) {
  axis_ = axis;
  ring_.assign(static_cast<std::size_t>(axis.width), empty_column());
  range_known_ = false;
}

void ChartColumns::move_to(long long first) {
  if (first <= axis_.first) return;
  if (first - axis_.first >= axis_.width) {
    std::fill(ring_.begin(), ring_.end(), empty_column());
  } else {
    // The columns coming in reuse the slots of those going out: with 600 columns, moving first
    // from 100 to 103 clears 700..702 in the slots of 100..102. This needs the old first, so axis_
    // is changed afterwards.
    for (long long c = axis_.last() + 1; c <= first + axis_.width - 1; ++c) at(c) = empty_column();
  }
  axis_.first = first;
  range_known_ = false;
}

void ChartColumns::add_reading(int row, long long c, float y) {
  // A column outside the axis shares its slot with a shown one, so its reading must not get in.
  if (!axis_.shown(c) || !has(y)) return;
  Column& col = at(c);
  const auto k = static_cast<std::size_t>(row - 1);
  col.lo[k] = std::min(col.lo[k], y);
  col.hi[k] = std::max(col.hi[k], y);
  if (range_known_) {
    range_lo_[k] = std::min(range_lo_[k], y);
    range_hi_[k] = std::max(range_hi_[k], y);
  }
}

std::pair<long long, long long> ChartColumns::add_valve(long long from, long long to, bool open) {
  const TimeSpan shown = axis_.span();
  from = std::max(from, shown.from);
  to = std::min(to, shown.to);
  if (to <= from) return {1, 0};
  const long long c0 = std::max(axis_.column(from), axis_.first);
  // The end is exclusive: with 1000 ms columns counted from 0, 1500..3200 adds 500, 1000 and 200
  // ms to columns 1, 2 and 3.
  const long long c1 = std::min(axis_.column(to - 1), axis_.last());
  for (long long c = c0; c <= c1; ++c) {
    const auto part =
        static_cast<float>(std::min(to, axis_.start_ms(c + 1)) - std::max(from, axis_.start_ms(c)));
    if (part <= 0) continue;
    Column& col = at(c);
    col.known_ms += part;
    if (open) col.open_ms += part;
  }
  return {c0, c1};
}

bool ChartColumns::row_range(int row, double& lo, double& hi) const {
  if (!range_known_) {
    range_lo_.fill(kInf);
    range_hi_.fill(-kInf);
    for (const Column& c : ring_) {
      for (std::size_t k = 0; k < 4; ++k) {
        range_lo_[k] = std::min(range_lo_[k], c.lo[k]);
        range_hi_[k] = std::max(range_hi_[k], c.hi[k]);
      }
    }
    range_known_ = true;
  }
  const auto k = static_cast<std::size_t>(row - 1);
  const float l = range_lo_[k], h = range_hi_[k];
  if (l > h) return false;
  lo = l;
  hi = h;
  return true;
}

float ChartColumns::valve_share(long long c) const {
  if (!axis_.shown(c)) return -1;
  const Column& col = at(c);
  // Divided by the known time, not the column's length, so a column still filling gives its share
  // so far: 300 ms open of 400 known is 0.75.
  return col.known_ms > 0 ? col.open_ms / col.known_ms : -1;
}

}  // namespace fluvert::window
