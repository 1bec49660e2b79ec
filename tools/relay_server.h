// A Modbus relay board in software: a libmodbus server whose coils are the
// relays. It serves Modbus TCP on an address of its own or Modbus RTU on an
// open serial line, records every byte written to the eight coils from the
// first coil, and can be told to stop answering (a board that hangs).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fluvert::tools {

class RelayServer {
 public:
  // Listens on host:port (port 0: a free one). Throws std::runtime_error.
  static std::unique_ptr<RelayServer> tcp(const std::string& host, int port, int first_coil = 0);
  // Serves unit on the open descriptor fd of a serial line; fd stays the caller's.
  static std::unique_ptr<RelayServer> rtu(int fd, int unit, int first_coil = 0);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  int port() const { return port_; }
  // Serves until stop(); on the calling thread.
  void serve();
  // From any thread, or a signal handler.
  void stop();
  // A silent board takes requests and never answers them.
  void set_answering(bool answering);
  // The next n requests are lost on the way (a frame the line dropped).
  void drop_next(int n);
  // Every answer comes this late (a slow board, or one behind a gateway).
  void set_reply_delay(std::chrono::milliseconds delay);
  // Closes every TCP connection, as a board that restarted its network does;
  // from any thread.
  void drop_connections();

  // Called on the serving thread with the eight coils after every write.
  std::function<void(std::uint8_t)> on_write;

  // The bytes written so far, in order, and the requests taken.
  std::vector<std::uint8_t> writes() const;
  int requests() const;
  // Waits until done(writes(), requests()) holds, at most timeout.
  bool wait_until(const std::function<bool(const std::vector<std::uint8_t>&, int)>& done,
                  std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  explicit RelayServer(std::unique_ptr<Impl> impl);
  void take(int fd);

  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::uint8_t> writes_;
  int requests_ = 0;
  bool answering_ = true;
  int drop_ = 0;
  std::chrono::milliseconds delay_{0};
};

}  // namespace fluvert::tools
