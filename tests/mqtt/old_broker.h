// A broker that speaks MQTT 3.1.1 and older only, as mosquitto before 1.6
// did, on 127.0.0.1 on a free port: a CONNECT of MQTT 5 is answered
// "unacceptable protocol version" in 3.1.1's own CONNACK and the connection
// closed; any other connection is relayed byte for byte to a real broker.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/mqtt/broker.h"

namespace fluvert::testing {

class OldBroker {
 public:
  explicit OldBroker(int upstream_port) : upstream_(upstream_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("the old broker cannot listen");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~OldBroker() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    drop();
    for (std::thread& t : relays_) t.join();
    ::close(listener_);
  }
  OldBroker(const OldBroker&) = delete;
  OldBroker& operator=(const OldBroker&) = delete;

  int port() const { return port_; }
  int refused_v5() const { return refused_v5_; }
  int relayed() const { return relayed_; }
  // Ends every connection, as a broker that is restarted does.
  void drop() {
    std::lock_guard lock(mu_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  void accept_all() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      open_.push_back(fd);
      relays_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // The CONNECT's fixed header, its length and the protocol name "MQTT"
  // come before the protocol level.
  void serve(int client) {
    std::vector<unsigned char> head;
    std::size_t level_at = 0;
    unsigned char byte = 0;
    while (level_at == 0 || head.size() <= level_at) {
      if (::read(client, &byte, 1) != 1) return finish(client, -1);
      head.push_back(byte);
      // The remaining length ends with its first byte below 0x80.
      if (level_at == 0 && head.size() >= 2 && byte < 0x80) level_at = head.size() + 6;
    }
    if (head[level_at] == 5) {
      ++refused_v5_;
      const unsigned char connack[] = {0x20, 0x02, 0x00, 0x01};
      [[maybe_unused]] const auto n = ::send(client, connack, sizeof connack, MSG_NOSIGNAL);
      return finish(client, -1);
    }
    const int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(upstream_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(broker, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(broker, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size()))
      return finish(client, broker);
    ++relayed_;
    pollfd fds[2] = {{client, POLLIN, 0}, {broker, POLLIN, 0}};
    char buf[16384];
    while (::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
          return finish(client, broker);
      }
    }
    finish(client, broker);
  }

  void finish(int client, int broker) {
    if (broker >= 0) ::close(broker);
    std::lock_guard lock(mu_);
    std::erase(open_, client);
    ::close(client);
  }

  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> refused_v5_{0};
  std::atomic<int> relayed_{0};
  std::mutex mu_;
  std::vector<int> open_;  // the clients' connections
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace fluvert::testing
