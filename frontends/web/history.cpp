/*
 * Turns successive status snapshots into chart points and stop marks, and hands them out again to
 * pages. take() compares each snapshot with the last one it saw, so snapshots must come in order.
 * The running totals of points and stops outlive the trimming of old entries, which lets since()
 * and stops_since() tell where a page left off.
 */
#include "frontends/web/history.h"

#include <algorithm>

namespace fluvert::web {

namespace {

constexpr std::size_t kMaxStops = 1000;

ChartPoint point_of(const Status& s, long long wall_ms) {
  ChartPoint p;
  p.wall_ms = wall_ms;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const RowStatus& r = s.rows[i];
    if (!r.in_use) continue;
    // A reading of 0 or a failed one leaves the value unset, while the row's threshold is still
    // recorded.
    if (!r.read_error && r.value_c != 0) p.value[i] = r.value_c;
    p.threshold[i] = r.threshold_c;
    if (r.cooling_threshold_c) p.cooling = r.cooling_threshold_c;
  }
  p.valve_open = s.valve_open;
  p.running = s.running;
  return p;
}

}  // namespace

std::optional<ChartPoint> PageHistory::take(const Status& s, long long wall_ms) {
  new_stop_.reset();
  const bool started = s.running && (!seen_ || !last_running_);
  const bool stopped = seen_ && last_running_ && !s.running;
  // Counted back by the elapsed time, because the first snapshot may find a run already going:
  // seen at 100000 with 30000 elapsed, it started at 70000.
  if (started) run_started_wall_ms_ = wall_ms - std::max(0LL, s.run_elapsed_ms);
  if (stopped) {
    new_stop_ = StopMark{wall_ms, s.stop_reason};
    stops_.push_back(*new_stop_);
    ++stops_taken_;
    if (stops_.size() > kMaxStops) stops_.erase(stops_.begin());
  }
  const bool moved = !seen_ || s.log_time != last_log_time_ || s.valve_open != last_valve_ ||
                     s.running != last_running_;
  seen_ = true;
  last_log_time_ = s.log_time;
  last_valve_ = s.valve_open;
  last_running_ = s.running;
  // Comes after the last_ fields are updated and the stop is marked, so a stop without a log time
  // keeps its mark though it makes no point.
  if (!moved || s.log_time.empty()) return std::nullopt;
  points_.push_back(point_of(s, wall_ms));
  ++points_taken_;
  if (points_.size() > kMaxPoints) points_.pop_front();
  return points_.back();
}

std::vector<ChartPoint> PageHistory::for_new_page(long long wall_ms) const {
  const long long full_from = wall_ms - kFullSpanMs;
  auto full = std::lower_bound(points_.begin(), points_.end(), full_from,
                               [](const ChartPoint& p, long long t) { return p.wall_ms < t; });
  auto begin = points_.begin();
  if (run_started_wall_ms_ >= 0)
    begin = std::lower_bound(points_.begin(), full, run_started_wall_ms_,
                             [](const ChartPoint& p, long long t) { return p.wall_ms < t; });
  std::vector<ChartPoint> out;
  const std::size_t before = static_cast<std::size_t>(full - begin);
  // Keeps at most kThinnedPoints: 6000 older points give a stride of 5 and 1200 points. Fewer than
  // 1500 are sent whole.
  const std::size_t stride = before / kThinnedPoints + 1;
  for (std::size_t i = 0; i < before; i += stride) out.push_back(begin[static_cast<long>(i)]);
  out.insert(out.end(), full, points_.end());
  return out;
}

std::vector<ChartPoint> PageHistory::since(std::uint64_t n) const {
  const std::uint64_t first_kept = points_taken_ - points_.size();
  // With 200010 taken and 200000 kept, first_kept is 10: a page that has 4 gets what is left from
  // 10 on.
  const std::uint64_t from = std::max(n, first_kept);
  if (from >= points_taken_) return {};
  return {points_.begin() + static_cast<long>(from - first_kept), points_.end()};
}

std::vector<StopMark> PageHistory::stops_since(std::uint64_t n) const {
  const std::uint64_t first_kept = stops_taken_ - stops_.size();
  const std::uint64_t from = std::max(n, first_kept);
  if (from >= stops_taken_) return {};
  return {stops_.begin() + static_cast<long>(from - first_kept), stops_.end()};
}

}  // namespace fluvert::web
