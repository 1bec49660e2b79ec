// What fluvert-column needs of its operating system, behind one small seam:
// the time of day, the request to stop (a signal, or Ctrl+C and the closing
// console on Windows), the lock that makes one simulator the owner of a run,
// and the replace that saves the run.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace fluvert::sim {

// Seconds since local midnight.
long long local_seconds_of_day();

// From here on a stop request (SIGTERM or SIGINT; on Windows Ctrl+C,
// Ctrl+Break, the console closing, or another simulator taking the run over)
// sets stop_requested() and cuts pause_ms() short.
void watch_stop_requests();
bool stop_requested();
void pause_ms(int ms);
// Called once the run is saved: a console that is closing waits for it.
void stop_served();

// Held for the life of the process: the lock beside the state file. A run
// held by another simulator is taken over: it is asked to save and leave,
// and the lock is waited for.
class RunLock {
 public:
  virtual ~RunLock() = default;
};
// Null, after saying why through say, when the lock cannot be had.
std::unique_ptr<RunLock> take_run_lock(const std::string& state_path,
                                       const std::function<void(const std::string&)>& say);

// Puts from in to's place in one step, replacing to when it is there.
bool replace_file(const std::string& from, const std::string& to);

}  // namespace fluvert::sim
