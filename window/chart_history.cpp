/*
 * Keeps samples, run starts and stops in time order and works out which span of them a range
 * shows. add appends a tick and add_older puts earlier samples in front; both end in trim, which
 * holds the number to the capacity. Lookups by time use binary search and so depend on that order.
 * An index into the samples may stop being right after either call.
 */
#include "window/chart_history.h"

#include <algorithm>

namespace fluvert::window {

namespace {

// The threshold rows: V(4) and V(5) both belong to the cooler row.
constexpr std::array<int, 5> kThresholdRow{1, 2, 3, 4, 4};

long long range_ms(ChartRange range) {
  return range == ChartRange::TenMinutes ? 10 * kMinuteMs : kHourMs;
}

}  // namespace

ChartSample sample_of(const Status& st, long long ms) {
  ChartSample out;
  out.ms = ms;
  for (std::size_t k = 0; k < 4; ++k) {
    const RowStatus& row = st.rows[k];
    if (!row.in_use) continue;
    // The bit is set even when the reading is 0, so the row counts as in use while its temperature
    // stays NaN.
    out.rows |= static_cast<std::uint8_t>(1u << k);
    // The snapshot's reading is the number the checks see.
    if (row.value_c != 0) out.t[k] = static_cast<float>(row.value_c);
  }
  for (std::size_t i = 0; i < 5; ++i) {
    const RowStatus& row = st.rows[static_cast<std::size_t>(kThresholdRow[i] - 1)];
    if (!row.in_use) continue;
    const double v = i < 4 ? row.threshold_c : row.cooling_threshold_c.value_or(kNoValue);
    out.v[i] = static_cast<float>(v);
  }
  out.valve = static_cast<std::int8_t>(st.valve_known ? (st.valve_open ? 1 : 0) : -1);
  return out;
}

void ChartHistory::add(const ChartSample& sample) {
  while (!samples_.empty() && samples_.back().ms > sample.ms) samples_.pop_back();
  // A sample with the same time stays: with 1000, 2000 and 3000 held, a new 2000 drops just 3000.
  // Stops and run starts are not dropped.
  samples_.push_back(sample);
  trim();
}

void ChartHistory::add_older(std::vector<ChartSample>&& older) {
  const long long limit =
      samples_.empty() ? std::numeric_limits<long long>::max() : samples_.front().ms;
  long long last = std::numeric_limits<long long>::min();
  std::size_t kept = 0;
  for (const auto& s : older) {
    if (s.ms >= limit || s.ms < last) continue;
    // Kept samples move forward within the same vector; kept never passes the sample being read,
    // so nothing unread is overwritten.
    older[kept++] = s;
    last = s.ms;
  }
  older.resize(kept);
  older.insert(older.end(), samples_.begin(), samples_.end());
  samples_.swap(older);
  older = {};
  trim();
}

void ChartHistory::mark_run_start(long long ms) {
  run_starts_.insert(std::upper_bound(run_starts_.begin(), run_starts_.end(), ms), ms);
}

void ChartHistory::mark_stop(long long ms, const std::string& reason) {
  const auto at = std::upper_bound(stops_.begin(), stops_.end(), ms,
                                   [](long long t, const ChartStop& s) { return t < s.ms; });
  stops_.insert(at, {ms, reason});
}

void ChartHistory::trim() {
  if (samples_.size() <= capacity_) return;
  // A tenth at a time, so the samples are not shifted on every tick.
  const std::size_t drop = samples_.size() - capacity_ + capacity_ / 10;
  samples_.erase(samples_.begin(),
                 samples_.begin() + static_cast<std::ptrdiff_t>(std::min(drop, samples_.size())));
}

long long ChartHistory::latest_ms() const {
  long long to = samples_.empty() ? std::numeric_limits<long long>::min() : samples_.back().ms;
  if (!stops_.empty()) to = std::max(to, stops_.back().ms);
  return to;
}

TimeSpan ChartHistory::span(ChartRange range, long long now_ms) const {
  const bool none = samples_.empty() && stops_.empty();
  // latest_ms gives the smallest long long when nothing is held; taking a range off that would
  // overflow.
  const long long to = none ? now_ms : latest_ms();
  if (range != ChartRange::WholeRun) return {to - range_ms(range), to};
  long long from = samples_.empty() ? to : samples_.front().ms;
  const auto after = std::upper_bound(run_starts_.begin(), run_starts_.end(), to);
  // For run starts 1000, 5000 and 9000 and an end of 7000, this takes 5000, or the first sample if
  // that is later.
  if (after != run_starts_.begin()) from = std::max(from, *std::prev(after));
  return {from, std::max(to, from)};
}

std::size_t ChartHistory::lower_index(long long ms) const {
  const auto it = std::lower_bound(samples_.begin(), samples_.end(), ms,
                                   [](const ChartSample& s, long long t) { return s.ms < t; });
  return static_cast<std::size_t>(it - samples_.begin());
}

std::uint8_t ChartHistory::rows_in(TimeSpan span) const {
  std::uint8_t rows = 0;
  for (std::size_t i = lower_index(span.from); i < samples_.size(); ++i) {
    // A sample at span.to itself counts; the break relies on ascending times.
    if (samples_[i].ms > span.to) break;
    rows |= samples_[i].rows;
  }
  return rows;
}

}  // namespace fluvert::window
