/*
 * Puts a time limit on a read that may block for good, by running it on a detached thread and
 * waiting for its result.
 */
#include "logger/source.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace fluvert::logger {

Reading read_within(Source& source, const std::string& sensor, const std::string& json_key,
                    long long period, long long timeout_ms) {
  // Held by both threads through a shared_ptr, so a late read still has somewhere to write after
  // the caller has returned.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Reading r;
  };
  auto shared = std::make_shared<Shared>();
  // The source outlives a hung read: sources live until the program ends.
  std::thread([shared, &source, sensor, json_key, period] {
    Reading r = source.read(sensor, json_key, period);
    std::lock_guard lock(shared->mu);
    shared->r = std::move(r);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  // The done flag covers a read that finishes before the wait begins.
  if (!shared->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return shared->done; }))
    return Reading::failed("no answer within " + std::to_string(timeout_ms) + " ms");
  return shared->r;
}

}  // namespace fluvert::logger
