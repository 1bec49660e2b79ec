// What the temperature chart draws, kept apart from the drawing: one sample
// per control tick (and one per journal line read back at opening), the run
// starts, and the lines cut to the chosen time span. No file is read here and
// nothing depends on Qt, so the tick path stays cheap and the rules can be
// checked without a display.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "state/status.h"

namespace fluvert::window {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
inline constexpr long long kMinuteMs = 60'000;

// One moment of the column as the chart keeps it; NaN stands for no value.
struct ChartSample {
  long long ms = 0;  // local time, milliseconds since the epoch
  // T(1)..T(4) as shown; NaN while the row is out of use or reads 0 (a read
  // error would otherwise pull the scale down to zero).
  std::array<double, 4> t{kNoValue, kNoValue, kNoValue, kNoValue};
  // V(1)..V(5) in degrees; NaN while their row is out of use or not known.
  std::array<double, 5> v{kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
  int valve = -1;  // Klapan_status: 1 open, 0 closed, -1 not known
};

// The sample a tick leaves: the rows that are in use, their thresholds and
// the take-off valve.
ChartSample sample_of(const Status& st, long long ms);

enum class ChartRange { TenMinutes, Hour, WholeRun };

struct TimeSpan {
  long long from = 0, to = 0;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

struct ChartPoint {
  double ms, y;
  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};
// A stretch of a line without a gap.
using ChartSegment = std::vector<ChartPoint>;

struct ValveStretch {
  long long from, to;
  bool open;
  friend bool operator==(const ValveStretch&, const ValveStretch&) = default;
};

// The valve's open share of one stretch of time, 0 to 1.
struct ValveShare {
  long long from, to;
  double open;
  friend bool operator==(const ValveShare&, const ValveShare&) = default;
};

// The stretches as shares of equal buckets over the span, for a valve that
// switches more often than the plot has pixels: a bucket's share is the part
// of its known time the valve was open. Buckets with nothing known are left
// out; neighbours with the same share are joined.
std::vector<ValveShare> valve_shares(const std::vector<ValveStretch>& stretches, TimeSpan span,
                                     int buckets);

class ChartHistory {
 public:
  // About 55 hours at one tick a second; the oldest samples go first.
  static constexpr std::size_t kDefaultCapacity = 200'000;

  explicit ChartHistory(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // A sample of a tick. When the clock has been set back, the samples that now
  // lie after it are dropped: the chart shows what the clock can place.
  void add(const ChartSample& sample);
  // Samples from before everything held (the journal read back at opening),
  // oldest first; those not older than the first sample held are left out.
  void add_older(const std::vector<ChartSample>& older);
  void mark_run_start(long long ms);

  // The span a range shows, ending at the latest sample. The whole run starts
  // at the latest run start, or at the first sample when none is known. With
  // no sample yet the span ends at now_ms.
  TimeSpan span(ChartRange range, long long now_ms) const;

  // Row k (1..4) over the span, at most four points per bucket: a bucket
  // with many samples keeps its first, lowest, highest and last reading, so a
  // short peak stays visible on a long span.
  std::vector<ChartSegment> temperature(int row, TimeSpan span, int buckets) const;
  // Threshold i (1..5) as a stepped line.
  std::vector<ChartSegment> threshold(int i, TimeSpan span) const;
  // The valve over the span; each sample's state holds until the next sample.
  std::vector<ValveStretch> valve(TimeSpan span) const;
  // Lowest and highest temperature or threshold over the span; false when
  // there is none.
  bool value_range(TimeSpan span, double& low, double& high) const;

  std::size_t size() const { return samples_.size(); }
  bool empty() const { return samples_.empty(); }
  const ChartSample& back() const { return samples_.back(); }

 private:
  // Index of the first sample a span draws: the last one before its start, so
  // that lines run in from the left edge.
  std::size_t first_index(long long from) const;
  void trim();

  std::size_t capacity_;
  std::vector<ChartSample> samples_;
  std::vector<long long> run_starts_;  // ascending
};

}  // namespace fluvert::window
