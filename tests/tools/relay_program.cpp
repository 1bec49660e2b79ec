// fluvert-modbus-relay itself: it serves the Modbus output, writes each write
// as a trace line that the simulated column reads, and ends on a TERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/modbus_output.h"
#include "sim/port_trace.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {
namespace {

using namespace std::chrono_literals;

struct Relay {
  pid_t pid = -1;
  int port = 0;
};

// Starts the relay board on a free port of 127.0.0.1; its first line on
// standard error names the port.
Relay start_relay(const std::string& trace) {
  int err[2];
  if (::pipe(err) != 0) return {};
  Relay r;
  r.pid = ::fork();
  if (r.pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::execl(FLUVERT_RELAY_PROGRAM, FLUVERT_RELAY_PROGRAM, "--listen", "127.0.0.1:0", "--trace",
            trace.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  std::string line;
  char c;
  while (::read(err[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(err[0]);
  const std::size_t colon = line.rfind(':');
  if (colon != std::string::npos) r.port = std::atoi(line.c_str() + colon + 1);
  return r;
}

std::vector<sim::TraceRow> rows_of(const std::string& path) {
  std::vector<sim::TraceRow> rows;
  std::istringstream in(read_file(path));
  for (std::string l; std::getline(in, l);) {
    sim::TraceRow row;
    if (sim::parse_trace_line(l, row)) rows.push_back(row);
  }
  return rows;
}

TEST(RelayProgram, WritesEveryCoilWriteAsATraceTheColumnReads) {
  TempDir dir;
  const std::string trace = dir.file("port.trace");
  const Relay relay = start_relay(trace);
  ASSERT_GT(relay.pid, 0);
  ASSERT_GT(relay.port, 0) << "no port named";
  {
    outputs::ModbusConfig config;
    config.host = "127.0.0.1";
    config.port = relay.port;
    outputs::ModbusOutput out(config, {500, 50, 2000, 600000});
    const auto end = std::chrono::steady_clock::now() + 10s;
    std::size_t rows = 1;  // the all-off of the start
    for (std::uint8_t byte : {0x05, 0x85}) {
      out.write(byte);
      ++rows;
      while (rows_of(trace).size() < rows && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    }
    out.all_off_and_close();
  }
  ::kill(relay.pid, SIGTERM);
  int status = 0;
  ::waitpid(relay.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::vector<int> bytes;
  long long last_ms = -1;
  for (const auto& row : rows_of(trace)) {
    bytes.push_back(row.byte);
    EXPECT_GE(row.ms, last_ms) << "time runs forward";
    last_ms = row.ms;
  }
  EXPECT_EQ(bytes, (std::vector<int>{0, 0x05, 0x85, 0}));
}

}  // namespace
}  // namespace fluvert::testing
