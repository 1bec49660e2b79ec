// The chart's pixel columns: which moment each column of the plot shows, the
// scale a row's strip takes from its readings, and what each shown column
// gathers (a row's lowest and highest reading, the valve's open time). The
// picture is drawn column by column from these; a tick touches only its own
// columns. Nothing here depends on Qt.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "window/chart_history.h"

namespace fluvert::window {

// Column c shows [origin + c * col_ms, origin + (c + 1) * col_ms).
struct ColumnAxis {
  long long origin_ms = 0;
  double col_ms = 1000;
  long long first = 0;  // the column at the plot's left edge
  int width = 1;        // columns shown

  long long column(long long ms) const {
    return static_cast<long long>(std::floor(static_cast<double>(ms - origin_ms) / col_ms));
  }
  long long start_ms(long long c) const {
    return origin_ms + std::llround(static_cast<double>(c) * col_ms);
  }
  long long last() const { return first + width - 1; }
  bool shown(long long c) const { return c >= first && c <= last(); }
  TimeSpan span() const { return {start_ms(first), start_ms(first + width)}; }
  friend bool operator==(const ColumnAxis&, const ColumnAxis&) = default;
};

// A span that slides with the time: the latest moment lies in the rightmost
// column. Columns are counted from the epoch, so the next tick's axis differs
// only by a whole number of columns and the picture can be moved by them.
ColumnAxis sliding_axis(long long span_ms, int width, long long latest_ms);
// The whole run, from its start over a length with room for the run to grow:
// the axis stays put until the run fills it.
ColumnAxis run_axis(long long from_ms, long long latest_ms, int width);
// 10, 20, 30 minutes, 1, 2, 3, 4, 6, 8, 12, 16, 24 hours, then whole days:
// the first that is longer than the run so far.
long long run_length_ms(long long elapsed_ms);
// Time between two labels of the time axis, at most eight on the span.
long long grid_step_ms(long long span_ms);
// Whether column c holds a moment that is a whole multiple of step in local
// time (offset_ms: local time less UTC): the grid line and its label go there.
bool grid_column(const ColumnAxis& axis, long long c, long long step_ms, long long offset_ms);
// The first column from c on that grid_column holds true for, found without
// looking at every column on the way.
long long next_grid_column(const ColumnAxis& axis, long long c, long long step_ms,
                           long long offset_ms);

struct ValueScale {
  double low = 20, high = 100;
  friend bool operator==(const ValueScale&, const ValueScale&) = default;
};
inline constexpr ValueScale kFullScale{20, 100};

// The scale for readings lo..hi: a margin each side, ends on whole steps, at
// least a degree and a half, so a regulation of a few tenths spans many rows.
ValueScale follow_scale(double lo, double hi);
// The scale still suits readings lo..hi while they lie inside it and the
// scale they would take is more than a third of it.
bool scale_suits(const ValueScale& s, double lo, double hi);
// The scale a strip goes on with: the one it has while that suits, else a
// new one, with room to grow on the side the readings left it.
ValueScale rescale(const ValueScale& now, double lo, double hi);
// The distance between two grid lines of a scale: a handful of lines.
double value_step(const ValueScale& s);

// What each shown column gathers, kept in a ring of the shown width so that
// moving the axis by k columns forgets exactly the k columns that went out.
class ChartColumns {
 public:
  void reset(const ColumnAxis& axis);
  // The axis moved right to `first`; the columns that come in are empty.
  void move_to(long long first);
  const ColumnAxis& axis() const { return axis_; }

  void add_reading(int row, long long c, float y);
  // Adds [from, to) with the valve open or closed to the columns it covers;
  // returns the first and last column touched (first > last: none shown).
  std::pair<long long, long long> add_valve(long long from, long long to, bool open);
  // Lowest and highest reading of a row over the shown columns; false for none.
  bool row_range(int row, double& lo, double& hi) const;
  // The valve's open share of column c, or -1 when nothing is known there.
  float valve_share(long long c) const;

 private:
  struct Column {
    std::array<float, 4> lo, hi;
    float open_ms, known_ms;
  };
  static Column empty_column();
  Column& at(long long c) { return ring_[static_cast<std::size_t>(mod(c))]; }
  const Column& at(long long c) const { return ring_[static_cast<std::size_t>(mod(c))]; }
  long long mod(long long c) const {
    const long long n = static_cast<long long>(ring_.size());
    return ((c % n) + n) % n;
  }

  ColumnAxis axis_;
  std::vector<Column> ring_;
  // Each row's lowest and highest reading over the ring, gathered by the
  // first question after the columns last went out and widened by every
  // reading since: a tick asks on every catch-up.
  mutable bool range_known_ = false;
  mutable std::array<float, 4> range_lo_{}, range_hi_{};
};

}  // namespace fluvert::window
