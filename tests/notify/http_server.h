// A small HTTP server of the tests' own on 127.0.0.1 (a free port), which
// answers as a test scripts it: Telegram's Bot API or ntfy as documented.
// It serves one connection at a time and closes each after its answer; an
// answer of status 0 is never given (the connection is held open until the
// server stops), as a server that hangs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fluvert::testing {

// Answers HTTP requests from a script on one background thread, which the HttpServer constructor
// starts and the destructor joins. For each connection the thread reads one request, passes it to
// the script, records it and then writes the answer. The script runs on that thread, so what it
// shares with a test needs an atomic or a lock. A request is recorded before its answer goes out,
// so a client that has its answer finds the request counted. Waits for input look at the stop flag
// again and again, so an idle client cannot hold up the destructor.
struct HttpRequest {
  std::string method, path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::chrono::steady_clock::time_point at;
};

struct HttpAnswer {
  int status = 200;  // 0: no answer at all
  std::string body;
};

class HttpServer {
 public:
  using Script = std::function<HttpAnswer(const HttpRequest&)>;

  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // socket listens before the constructor returns, so a client may connect at once. The thread
  // starts last, when all it uses is ready.
  explicit HttpServer(Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before a descriptor is closed, as it may still be using them. Only after
  // that may held_ be read here without a lock.
  ~HttpServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(fd_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return requests_.size();
  }

 private:
  // Polls in steps of 20 ms so that a stop is noticed soon. A closed connection also counts as
  // readable, and the read that follows then reports the end.
  bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (::poll(&p, 1, 20) > 0) return true;
    return false;
  }

  void serve() {
    while (wait_readable(fd_)) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      HttpRequest r;
      if (!read_request(c, r)) {
        ::close(c);
        continue;
      }
      // The script is called without the lock, so it may itself ask for count() or requests().
      const HttpAnswer a = script_(r);
      {
        std::lock_guard lock(mu_);
        requests_.push_back(r);
      }
      if (a.status == 0) {
        held_.push_back(c);
        continue;
      }
      // The exact length and the close tell the client where the body ends.
      const std::string out = "HTTP/1.1 " + std::to_string(a.status) +
                              " X\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n" +
                              a.body;
      (void)!::write(c, out.data(), out.size());
      ::close(c);
    }
  }

  // Reads the head up to the blank line, then as much of the body as Content-Length asks for. It
  // gives false when the client closes early, a read fails or the server stops, and the request is
  // then not recorded.
  bool read_request(int c, HttpRequest& r) {
    std::string data;
    std::size_t head_end;
    char buf[4096];
    // The search covers everything read so far, so a blank line split between two reads is still
    // found.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!wait_readable(c)) return false;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
    }
    r.at = std::chrono::steady_clock::now();
    const std::string head = data.substr(0, head_end);
    std::size_t eol = head.find("\r\n");
    const std::string first = head.substr(0, eol);
    r.method = first.substr(0, first.find(' '));
    // The path lies between the first and the last space. In "POST /topic HTTP/1.1" these are at 4
    // and 11, which gives 6 characters from position 5, "/topic".
    r.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    // eol is the line break before the next header. The last header has none after it, so next is
    // npos, the rest of the head is taken and the loop ends.
    while (eol != std::string::npos && eol < head.size()) {
      const std::size_t next = head.find("\r\n", eol + 2);
      const std::string line =
          head.substr(eol + 2, next == std::string::npos ? std::string::npos : next - eol - 2);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Header names may come in any case, so tests can look them up in one form.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      eol = next;
    }
    const std::size_t length =
        r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    // The last read of the head may have brought the start of the body with it.
    r.body = data.substr(head_end + 4);
    while (r.body.size() < length) {
      if (!wait_readable(c)) return false;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return false;
      r.body.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  Script script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards requests_, which the serving thread fills while the tests read it; mutable so that the
  // const readers can lock it.
  mutable std::mutex mu_;
  std::vector<HttpRequest> requests_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace fluvert::testing
