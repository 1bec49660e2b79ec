// fluvert-logger as a program for the tests: started with its output in a
// file, stopped by its PID, its log read back with the controller's reader.
#pragma once

#include <sys/wait.h>

#include <string>
#include <vector>

#include "log/log_reader.h"
#include "tests/mqtt/broker.h"

namespace fluvert::logger::testing {

using fluvert::testing::eventually;
using fluvert::testing::read_file;
using fluvert::testing::spawn;
using fluvert::testing::stop_child;

// The fields of the log's last line, none while it has no line.
inline bool last_fields(const std::string& log, LogFields& out) {
  try {
    const std::string line = last_log_line(log);
    if (line.empty()) return false;
    out = split_log_line(line);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

inline bool all_columns(const LogFields& f, bool reading) {
  for (const auto& c : f.column)
    if ((c != "0") != reading) return false;
  return true;
}

// Runs the program to its end; returns its exit status, its output in `out`.
inline int run_to_end(const std::vector<std::string>& argv, const std::string& out_file,
                      std::string& out) {
  pid_t pid = spawn(argv, out_file);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out = read_file(out_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for a started program to end by itself; its exit status, or -1.
inline int wait_exit(pid_t& pid) {
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) return -1;
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fluvert::logger::testing
