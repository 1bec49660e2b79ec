#include "window/chart_history.h"

#include <algorithm>

namespace fluvert::window {

namespace {

// The threshold rows: V(4) and V(5) both belong to the cooler row.
constexpr std::array<int, 5> kThresholdRow{1, 2, 3, 4, 4};

bool has(double v) { return !std::isnan(v); }

long long range_ms(ChartRange range) {
  return range == ChartRange::TenMinutes ? 10 * kMinuteMs : 60 * kMinuteMs;
}

// Collects points into segments, starting a new one after a gap.
class Segments {
 public:
  void add(double ms, double y) {
    if (!open_) out_.emplace_back();
    open_ = true;
    out_.back().push_back({ms, y});
  }
  void gap() { open_ = false; }
  bool open() const { return open_; }
  const ChartPoint* last() const { return open_ ? &out_.back().back() : nullptr; }
  std::vector<ChartSegment> take() { return std::move(out_); }

 private:
  std::vector<ChartSegment> out_;
  bool open_ = false;
};

}  // namespace

ChartSample sample_of(const Status& st, long long ms) {
  ChartSample out;
  out.ms = ms;
  for (std::size_t k = 0; k < 4; ++k) {
    const RowStatus& row = st.rows[k];
    if (!row.in_use) continue;
    // The snapshot's reading is the number the checks see.
    if (row.value_c != 0) out.t[k] = row.value_c;
  }
  for (std::size_t i = 0; i < 5; ++i) {
    const RowStatus& row = st.rows[static_cast<std::size_t>(kThresholdRow[i] - 1)];
    if (!row.in_use) continue;
    out.v[i] = i < 4 ? row.threshold_c : row.cooling_threshold_c.value_or(kNoValue);
  }
  out.valve = st.valve_known ? (st.valve_open ? 1 : 0) : -1;
  return out;
}

void ChartHistory::add(const ChartSample& sample) {
  while (!samples_.empty() && samples_.back().ms > sample.ms) samples_.pop_back();
  samples_.push_back(sample);
  trim();
}

void ChartHistory::add_older(const std::vector<ChartSample>& older) {
  const long long limit =
      samples_.empty() ? std::numeric_limits<long long>::max() : samples_.front().ms;
  long long last = std::numeric_limits<long long>::min();
  std::vector<ChartSample> kept;
  for (const auto& s : older) {
    if (s.ms >= limit || s.ms < last) continue;
    kept.push_back(s);
    last = s.ms;
  }
  samples_.insert(samples_.begin(), kept.begin(), kept.end());
  trim();
}

void ChartHistory::mark_run_start(long long ms) {
  run_starts_.insert(std::upper_bound(run_starts_.begin(), run_starts_.end(), ms), ms);
}

void ChartHistory::trim() {
  if (samples_.size() <= capacity_) return;
  // A tenth at a time, so the samples are not shifted on every tick.
  const std::size_t drop = samples_.size() - capacity_ + capacity_ / 10;
  samples_.erase(samples_.begin(),
                 samples_.begin() + static_cast<std::ptrdiff_t>(std::min(drop, samples_.size())));
}

TimeSpan ChartHistory::span(ChartRange range, long long now_ms) const {
  const long long to = samples_.empty() ? now_ms : samples_.back().ms;
  if (range != ChartRange::WholeRun) return {to - range_ms(range), to};
  long long from = samples_.empty() ? to : samples_.front().ms;
  const auto after = std::upper_bound(run_starts_.begin(), run_starts_.end(), to);
  if (after != run_starts_.begin()) from = std::max(from, *std::prev(after));
  // A run of a few seconds still gets a readable time axis.
  return {from, std::max(to, from + kMinuteMs)};
}

std::size_t ChartHistory::first_index(long long from) const {
  const auto it = std::lower_bound(samples_.begin(), samples_.end(), from,
                                   [](const ChartSample& s, long long ms) { return s.ms < ms; });
  const auto i = static_cast<std::size_t>(it - samples_.begin());
  return i > 0 ? i - 1 : 0;
}

std::vector<ChartSegment> ChartHistory::temperature(int row, TimeSpan span, int buckets) const {
  const auto k = static_cast<std::size_t>(row - 1);
  const double width = static_cast<double>(std::max<long long>(span.to - span.from, 1));
  const int n = std::max(buckets, 1);
  Segments out;
  // The first, lowest, highest and last reading of the current bucket: the
  // line keeps its peaks and still joins up with the next bucket.
  int bucket = -1;
  std::array<ChartPoint, 4> kept{};
  int count = 0;
  const auto flush = [&] {
    if (count == 0) return;
    auto points = kept;
    std::sort(points.begin(), points.end(),
              [](const ChartPoint& a, const ChartPoint& b) { return a.ms < b.ms; });
    const ChartPoint* last = nullptr;
    for (const ChartPoint& p : points) {
      if (last && *last == p) continue;
      out.add(p.ms, p.y);
      last = &p;
    }
    count = 0;
  };
  for (std::size_t i = first_index(span.from); i < samples_.size(); ++i) {
    const ChartSample& s = samples_[i];
    if (s.ms > span.to) break;
    const double y = s.t[k];
    if (!has(y)) {
      flush();
      out.gap();
      continue;
    }
    const double at = std::floor(static_cast<double>(s.ms - span.from) * n / width);
    const int b = static_cast<int>(std::clamp(at, -1.0, n - 1.0));
    if (b != bucket) {
      flush();
      bucket = b;
    }
    const ChartPoint p{static_cast<double>(s.ms), y};
    if (count == 0) kept.fill(p);
    if (y < kept[1].y) kept[1] = p;
    if (y > kept[2].y) kept[2] = p;
    kept[3] = p;
    ++count;
  }
  flush();
  return out.take();
}

std::vector<ChartSegment> ChartHistory::threshold(int i, TimeSpan span) const {
  const auto k = static_cast<std::size_t>(i - 1);
  Segments out;
  // The latest sample of a flat stretch: drawn only when the stretch ends.
  ChartPoint held{0, 0};
  bool pending = false;
  for (std::size_t j = first_index(span.from); j < samples_.size(); ++j) {
    const ChartSample& s = samples_[j];
    if (s.ms > span.to) break;
    const double y = s.v[k];
    const double ms = static_cast<double>(s.ms);
    if (!has(y)) {
      if (pending) out.add(held.ms, held.y);
      pending = false;
      out.gap();
    } else if (!out.open()) {
      out.add(ms, y);
    } else if (y == out.last()->y) {
      held = {ms, y};
      pending = true;
    } else {
      // The step stands at the sample that shows the new value.
      out.add(ms, out.last()->y);
      out.add(ms, y);
      pending = false;
    }
  }
  if (pending) out.add(held.ms, held.y);
  return out.take();
}

std::vector<ValveStretch> ChartHistory::valve(TimeSpan span) const {
  std::vector<ValveStretch> out;
  const std::size_t first = first_index(span.from);
  for (std::size_t i = first; i < samples_.size(); ++i) {
    const ChartSample& s = samples_[i];
    if (s.ms > span.to) break;
    const long long end = i + 1 < samples_.size() ? std::min(samples_[i + 1].ms, span.to) : s.ms;
    const long long begin = std::max(s.ms, span.from);
    if (s.valve < 0 || end <= begin) continue;
    const bool open = s.valve == 1;
    if (!out.empty() && out.back().open == open && out.back().to == begin)
      out.back().to = end;
    else
      out.push_back({begin, end, open});
  }
  return out;
}

std::vector<ValveShare> valve_shares(const std::vector<ValveStretch>& stretches, TimeSpan span,
                                     int buckets) {
  const int n = std::max(buckets, 1);
  const double width = static_cast<double>(std::max<long long>(span.to - span.from, 1)) / n;
  std::vector<double> open(static_cast<std::size_t>(n)), known(static_cast<std::size_t>(n));
  const auto edge = [&](int b) {
    return span.from + static_cast<long long>(std::llround(b * width));
  };
  for (const auto& s : stretches) {
    const int first = std::clamp(static_cast<int>((s.from - span.from) / width), 0, n - 1);
    for (int b = first; b < n && edge(b) < s.to; ++b) {
      const double part =
          static_cast<double>(std::min(s.to, edge(b + 1)) - std::max(s.from, edge(b)));
      if (part <= 0) continue;
      known[static_cast<std::size_t>(b)] += part;
      if (s.open) open[static_cast<std::size_t>(b)] += part;
    }
  }
  std::vector<ValveShare> out;
  for (int b = 0; b < n; ++b) {
    const auto i = static_cast<std::size_t>(b);
    if (known[i] <= 0) continue;
    const double share = open[i] / known[i];
    if (!out.empty() && out.back().to == edge(b) && out.back().open == share)
      out.back().to = edge(b + 1);
    else
      out.push_back({edge(b), edge(b + 1), share});
  }
  return out;
}

bool ChartHistory::value_range(TimeSpan span, double& low, double& high) const {
  bool any = false;
  for (std::size_t i = first_index(span.from); i < samples_.size(); ++i) {
    const ChartSample& s = samples_[i];
    if (s.ms > span.to) break;
    if (s.ms < span.from) continue;
    const auto take = [&](double y) {
      if (!has(y)) return;
      low = any ? std::min(low, y) : y;
      high = any ? std::max(high, y) : y;
      any = true;
    };
    for (double y : s.t) take(y);
    for (double y : s.v) take(y);
  }
  return any;
}

}  // namespace fluvert::window
