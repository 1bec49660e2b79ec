// A relay board in software for the output tests: a libmodbus server on
// 127.0.0.1 at a free port (or on a serial line), served by a thread of its
// own and stopped at the end of the test.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outputs/relay_output.h"
#include "tools/relay_server.h"

namespace fluvert::testing {

using namespace std::chrono_literals;

// Generous: a loaded CI machine may be slow, a working output is not.
constexpr auto kDeadline = 10s;

class ServedBoard {
 public:
  explicit ServedBoard(std::unique_ptr<tools::RelayServer> s)
      : server(std::move(s)), thread_([this] { server->serve(); }) {}
  ~ServedBoard() {
    server->stop();
    thread_.join();
  }
  // Waits until the last byte written is byte.
  bool shows(std::uint8_t byte) const {
    return server->wait_until(
        [byte](const std::vector<std::uint8_t>& w, int) { return !w.empty() && w.back() == byte; },
        kDeadline);
  }

  std::unique_ptr<tools::RelayServer> server;

 private:
  std::thread thread_;
};

inline std::unique_ptr<ServedBoard> tcp_board(int port = 0, int first_coil = 0) {
  return std::make_unique<ServedBoard>(tools::RelayServer::tcp("127.0.0.1", port, first_coil));
}

// Gathers an output's messages until one starts with prefix, or the deadline.
inline std::vector<std::string> messages_until(Output& out, const std::string& prefix) {
  std::vector<std::string> all;
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < end) {
    for (std::string& m : out.take_messages()) all.push_back(std::move(m));
    if (std::any_of(all.begin(), all.end(),
                    [&](const std::string& m) { return m.starts_with(prefix); }))
      break;
    std::this_thread::sleep_for(5ms);
  }
  return all;
}

// Whether got is sent in order: a subsequence of sent.
inline bool in_order(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& sent) {
  auto at = sent.begin();
  for (std::uint8_t b : got) {
    at = std::find(at, sent.end(), b);
    if (at == sent.end()) return false;
    ++at;
  }
  return true;
}

}  // namespace fluvert::testing
