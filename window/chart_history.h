// What the temperature chart draws, kept apart from the drawing: one sample
// per control tick (and one per journal line read back), the run starts and
// the stops with their reasons. No file is read here and nothing depends on
// Qt, so the tick path stays cheap and the rules can be checked without a
// display. A sample is a few dozen bytes: ten hours at one tick every 2 s
// hold about a megabyte.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "state/status.h"

namespace fluvert::window {

inline constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
inline constexpr long long kMinuteMs = 60'000;
inline constexpr long long kHourMs = 60 * kMinuteMs;

inline bool has(float v) { return !std::isnan(v); }

// One moment of the column as the chart keeps it; NaN stands for no value.
struct ChartSample {
  long long ms = 0;  // local time, milliseconds since the epoch
  // T(1)..T(4) as shown; NaN while the row is out of use or reads 0 (a read
  // error would otherwise pull the scale down to zero).
  std::array<float, 4> t{kNoValue, kNoValue, kNoValue, kNoValue};
  // V(1)..V(5) in degrees; NaN while their row is out of use or not known.
  std::array<float, 5> v{kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
  std::int8_t valve = -1;  // Klapan_status: 1 open, 0 closed, -1 not known
  std::uint8_t rows = 0;   // bit k - 1 set: row k is in use
};

// The sample a tick leaves: the rows that are in use, their thresholds and
// the take-off valve.
ChartSample sample_of(const Status& st, long long ms);

// A stop of the system, marked on the time axis with its reason.
struct ChartStop {
  long long ms = 0;
  std::string reason;
  friend bool operator==(const ChartStop&, const ChartStop&) = default;
};

enum class ChartRange { TenMinutes, Hour, WholeRun };

struct TimeSpan {
  long long from = 0, to = 0;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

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
  // They are kept in the vector given, without a copy: a 10-hour journal
  // read back is some 36 000 samples.
  void add_older(std::vector<ChartSample>&& older);
  // Room for n samples, made before a day's journal is read in.
  void reserve(std::size_t n) { samples_.reserve(n); }
  void mark_run_start(long long ms);
  void mark_stop(long long ms, const std::string& reason);

  // The span a range shows, ending at the latest sample or stop. The whole
  // run starts at the latest run start, or at the first sample when none is
  // known. With nothing held the span ends at now_ms.
  TimeSpan span(ChartRange range, long long now_ms) const;
  long long latest_ms() const;

  // Index of the first sample at or after ms.
  std::size_t lower_index(long long ms) const;
  const std::vector<ChartSample>& samples() const { return samples_; }
  const std::vector<ChartStop>& stops() const { return stops_; }
  // The rows in use in any sample of the span.
  std::uint8_t rows_in(TimeSpan span) const;

  std::size_t size() const { return samples_.size(); }
  bool empty() const { return samples_.empty(); }
  const ChartSample& back() const { return samples_.back(); }

 private:
  void trim();

  std::size_t capacity_;
  std::vector<ChartSample> samples_;
  std::vector<long long> run_starts_;  // ascending
  std::vector<ChartStop> stops_;       // ascending
};

}  // namespace fluvert::window
