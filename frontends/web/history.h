// What the page's chart has to show: a point per reading of the rows in use
// with their thresholds and the valve, and the stops with their reasons.
// A page that connects gets the last hour in full and the run before it
// thinned; after that every new point comes with the live status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "state/status.h"

namespace fluvert::web {

struct ChartPoint {
  long long wall_ms = 0;                             // the machine's clock, ms since 1970
  std::array<std::optional<double>, 4> value{};      // none: out of use or reading 0
  std::array<std::optional<double>, 4> threshold{};  // none: the row is out of use
  std::optional<double> cooling;                     // the coil-cooling threshold of row 4
  bool valve_open = false;
  bool running = false;
};

struct StopMark {
  long long wall_ms = 0;
  std::string reason;
};

class PageHistory {
 public:
  static constexpr std::size_t kMaxPoints = 200000;  // some 55 hours at a tick a second
  static constexpr long long kFullSpanMs = 60LL * 60 * 1000;
  static constexpr std::size_t kThinnedPoints = 1500;

  // Looks at a snapshot: a new reading, a valve that moved or a run that
  // started or stopped make a point (and a stop its mark). Returns the new
  // point, or nothing when the snapshot brought nothing for the chart.
  std::optional<ChartPoint> take(const Status& s, long long wall_ms);
  // The stop mark the last take() made, if it made one.
  const std::optional<StopMark>& new_stop() const { return new_stop_; }

  // For a page that connects at wall_ms: every point of the last hour and,
  // thinned, the points before it since the latest start (all kept points
  // when there was no start).
  std::vector<ChartPoint> for_new_page(long long wall_ms) const;
  const std::vector<StopMark>& stops() const { return stops_; }
  long long run_started_wall_ms() const { return run_started_wall_ms_; }
  std::size_t size() const { return points_.size(); }
  // Points and stop marks ever taken: a page that has the first n of them
  // gets the rest from since(n) and stops_since(n).
  std::uint64_t points_taken() const { return points_taken_; }
  std::uint64_t stops_taken() const { return stops_taken_; }
  std::vector<ChartPoint> since(std::uint64_t n) const;
  std::vector<StopMark> stops_since(std::uint64_t n) const;

 private:
  std::deque<ChartPoint> points_;
  std::vector<StopMark> stops_;
  std::optional<StopMark> new_stop_;
  long long run_started_wall_ms_ = -1;
  std::uint64_t points_taken_ = 0;
  std::uint64_t stops_taken_ = 0;
  std::string last_log_time_;
  bool seen_ = false;
  bool last_valve_ = false;
  bool last_running_ = false;
};

}  // namespace fluvert::web
