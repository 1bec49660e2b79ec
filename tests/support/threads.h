// The threads of the test program and how often each has been woken, from
// /proc: a test counts the wake-ups of a worker or a client thread.
#pragma once

#include <dirent.h>

#include <fstream>
#include <set>
#include <string>

namespace fluvert::testing {

inline std::set<std::string> threads() {
  std::set<std::string> ids;
  DIR* d = ::opendir("/proc/self/task");
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ids.insert(e->d_name);
  ::closedir(d);
  return ids;
}

// How often a thread has gone to sleep and been woken.
inline long woken(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/status");
  std::string key;
  long n = -1;
  while (in >> key)
    if (key == "voluntary_ctxt_switches:") in >> n;
  return n;
}

// The thread started after before was taken (the worker or client just made).
inline std::string new_thread(const std::set<std::string>& before) {
  for (const std::string& t : threads())
    if (!before.contains(t)) return t;
  return {};
}

}  // namespace fluvert::testing
