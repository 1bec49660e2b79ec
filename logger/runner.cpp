#include "logger/runner.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace fluvert::logger {

// The workers' state lives as long as the last of them: a worker stuck in a
// hung read when the logger stops is left behind and must find it when its
// read returns.
struct Runner::Shared {
  struct Worker {
    std::shared_ptr<Source> source;
    ColumnConfig column;
    long long asked = -1;     // the period it is to read for
    long long answered = -1;  // the period its result belongs to
    bool busy = false;
    Reading result;
    std::condition_variable wake;
    std::thread thread;
  };
  std::mutex mu;
  std::condition_variable answered;
  bool stopping = false;
  std::array<Worker, kLogColumns> workers;

  void serve(std::size_t i) {
    Worker& w = workers[i];
    std::unique_lock lock(mu);
    for (;;) {
      w.wake.wait(lock, [&] { return stopping || w.asked > w.answered; });
      if (stopping) return;
      const long long number = w.asked;
      w.busy = true;
      lock.unlock();
      Reading r;
      try {
        r = w.source->read(w.column.sensor, w.column.json_key, number);
      } catch (const std::exception& e) {
        // A bus folder that changes under a listing, memory running out:
        // this read failed, the logger goes on.
        r = Reading::failed(e.what());
      }
      lock.lock();
      w.result = std::move(r);
      w.answered = number;
      w.busy = false;
      answered.notify_all();
    }
  }
};

long long next_period_start(long long start_ms, long long period_ms, long long now_ms) {
  if (now_ms < start_ms) return start_ms;
  return start_ms + ((now_ms - start_ms) / period_ms + 1) * period_ms;
}

namespace {

std::array<std::string, kLogColumns> labels(const Config& c) {
  std::array<std::string, kLogColumns> out;
  for (int i = 0; i < kLogColumns; ++i)
    out[static_cast<std::size_t>(i)] =
        column_label(i + 1, c.columns[static_cast<std::size_t>(i)].name);
  return out;
}

}  // namespace

Runner::Runner(const Config& config, Sources sources, LogAppender& log,
               std::function<void(const std::string&)> say)
    : config_(config),
      log_(log),
      say_(std::move(say)),
      faults_(labels(config)),
      shared_(std::make_shared<Shared>()) {
  for (std::size_t i = 0; i < kLogColumns; ++i) {
    if (!sources[i] || config.columns[i].source == SourceKind::None) continue;
    auto& w = shared_->workers[i];
    w.source = sources[i];
    w.column = config.columns[i];
    w.thread = std::thread([shared = shared_, i] { shared->serve(i); });
  }
}

Runner::~Runner() {
  std::unique_lock lock(shared_->mu);
  shared_->stopping = true;
  for (auto& w : shared_->workers) w.wake.notify_all();
  std::vector<std::thread> idle;
  for (auto& w : shared_->workers) {
    if (!w.thread.joinable()) continue;
    if (w.busy)
      w.thread.detach();  // a hung read is not waited for
    else
      idle.push_back(std::move(w.thread));
  }
  lock.unlock();
  for (auto& t : idle) t.join();
}

void Runner::period(long long number, long long start_ms, RunClock& clock) {
  const long long timeout_ms = config_.read_timeout_ms();
  std::array<Reading, kLogColumns> readings;
  {
    std::unique_lock lock(shared_->mu);
    for (auto& w : shared_->workers) {
      if (!w.source || w.busy) continue;  // a sensor still on an old read is not asked twice
      w.asked = number;
      w.wake.notify_all();
    }
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::max(0LL, start_ms + timeout_ms - clock.now_ms()));
    // A sensor still on an earlier read cannot answer this one: the line
    // does not wait for it.
    shared_->answered.wait_until(lock, deadline, [&] {
      for (const auto& w : shared_->workers)
        if (w.source && w.asked == number && w.answered != number) return false;
      return true;
    });
    for (std::size_t i = 0; i < kLogColumns; ++i) {
      const auto& w = shared_->workers[i];
      if (!w.source) continue;
      readings[i] = w.answered == number
                        ? w.result
                        : Reading::failed("no answer within " + std::to_string(timeout_ms) + " ms");
    }
  }
  std::array<std::string, kLogColumns> columns;
  for (std::size_t i = 0; i < kLogColumns; ++i) {
    const auto& c = config_.columns[i];
    if (c.source == SourceKind::None || !shared_->workers[i].source) {
      columns[i] = kLogNoReading;  // a column not in use reads 0, and says nothing
      continue;
    }
    columns[i] = column_text(readings[i], c.offset_c);
    for (const auto& m : faults_.update(i, readings[i])) say_(m);
  }
  std::string error;
  const bool ok =
      log_.append(make_log_line(log_time_stamp(clock.seconds_of_day()), columns), error);
  for (const auto& m : faults_.log_written(ok, error)) say_(m);
  if (on_line) on_line(number, clock.now_ms());
}

void Runner::run(RunClock& clock) {
  const long long start = clock.now_ms();
  long long next = start;
  while (clock.sleep_until(next)) {
    period((next - start) / config_.period_ms, next, clock);
    next = next_period_start(start, config_.period_ms, clock.now_ms());
  }
}

}  // namespace fluvert::logger
