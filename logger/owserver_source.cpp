/*
 * Turns a sensor path or a directory listing into a TCP request to an owserver, and the answer
 * back into readings. read() and list() both go through exchange(), which opens a Connection,
 * sends the packed request, skips keep-alive headers and hands back the payload cut to its value.
 * One absolute deadline, taken when exchange() starts, bounds every wait on the socket. No socket
 * outlives its exchange, so the source itself holds just the endpoint and the timeout.
 */
#include "logger/owserver_source.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace fluvert::logger {

namespace {

// Only told to the server in the request; the receive buffer is sized from the answer's own length
// word.
constexpr std::uint32_t kExpectedSize = 8192;
// An answer larger than this is no temperature and no directory of ours.
constexpr std::int32_t kMaxPayload = 1 << 20;
// Six words of 4 bytes.
constexpr std::size_t kHeaderBytes = 24;

// Appends the word high byte first whatever the host's order: 8192 goes out as 00 00 20 00.
void put32(std::string& out, std::uint32_t v) {
  const std::uint32_t be = htonl(v);
  out.append(reinterpret_cast<const char*>(&be), 4);
}

// Copies the bytes because p need not be aligned for a 32-bit load. The result is signed so that
// FF FF FF FF reads as -1, the keep-alive length, and error returns come out negative.
std::int32_t get32(const char* p) {
  std::uint32_t be = 0;
  std::memcpy(&be, p, 4);
  return static_cast<std::int32_t>(ntohl(be));
}

// Owns one non-blocking socket and closes it when it goes out of scope, which covers every early
// return of exchange(). send_all() and recv_all() need an open() that returned true.
class Connection {
 public:
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const Endpoint& e, long long deadline_ms, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(e.port);
    if (const int rc = ::getaddrinfo(e.host.c_str(), port.c_str(), &hints, &list); rc != 0) {
      why = e.host + ": " + ::gai_strerror(rc);
      return false;
    }
    why = "cannot connect";
    // The addresses are tried in the resolver's order until one connects. They share the deadline,
    // so a slow first address leaves less time for the next.
    for (addrinfo* a = list; a && fd_ < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
      // attempt ends, well or badly, so connected() must still ask for the outcome.
      if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
          (errno == EINPROGRESS && wait(fd, POLLOUT, deadline_ms) && connected(fd, why))) {
        fd_ = fd;
      } else {
        // EINPROGRESS here means the wait ran out or connected() has already stored the real
        // reason; its text would tell nothing.
        if (errno != EINPROGRESS) why = std::strerror(errno);
        ::close(fd);
      }
    }
    ::freeaddrinfo(list);
    return fd_ >= 0;
  }
  bool send_all(const std::string& data, long long deadline_ms) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL makes a connection closed by the server an error return here instead of a
      // SIGPIPE that would end the process.
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n > 0)
        sent += static_cast<std::size_t>(n);
      else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!wait(fd_, POLLOUT, deadline_ms)) return false;
      } else
        return false;
    }
    return true;
  }
  // Fills exactly n bytes across as many partial reads as it takes. A server that closes early
  // gives 0 from recv() and so false; n of 0 succeeds without touching the socket, which an empty
  // payload relies on.
  bool recv_all(char* out, std::size_t n, long long deadline_ms) {
    while (n > 0) {
      const ssize_t got = ::recv(fd_, out, n, 0);
      if (got > 0) {
        out += got;
        n -= static_cast<std::size_t>(got);
      } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!wait(fd_, POLLIN, deadline_ms)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  static long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static bool wait(int fd, short events, long long deadline_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
      // Worked out anew on each turn, so a poll interrupted by a signal does not start the full
      // wait again.
      const long long left = deadline_ms - now_ms();
      if (left <= 0) return false;
      const int rc = ::poll(&p, 1, static_cast<int>(left));
      if (rc > 0) return true;
      if (rc == 0 || errno != EINTR) return false;
    }
  }
  static bool connected(int fd, std::string& why) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) why = std::strerror(err);
    return err == 0;
  }
  int fd_ = -1;
};

}  // namespace

// The length word counts the terminating NUL: the path "/" gives length 2 and 26 bytes in all.
std::string owserver::request(std::uint32_t type, const std::string& path,
                              std::uint32_t expected_size) {
  std::string out;
  put32(out, 0);  // protocol version
  put32(out, static_cast<std::uint32_t>(path.size() + 1));
  put32(out, type);
  put32(out, 0);  // flags: degrees Celsius, ids as 28.XXXXXXXXXXXX, no persistence
  put32(out, expected_size);
  put32(out, 0);  // offset
  out += path;
  out += '\0';
  return out;
}

OwserverSource::OwserverSource(Endpoint server, long long timeout_ms)
    : server_(std::move(server)), timeout_ms_(timeout_ms) {}

bool OwserverSource::exchange(std::uint32_t type, const std::string& path, std::string& payload,
                              std::string& why) const {
  const std::string where = "owserver " + server_.host + ":" + std::to_string(server_.port);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  const long long deadline = now + timeout_ms_;
  Connection c;
  if (!c.open(server_, deadline, why)) {
    why = where + ": " + why;
    return false;
  }
  if (!c.send_all(owserver::request(type, path, kExpectedSize), deadline)) {
    why = where + ": the request could not be sent";
    return false;
  }
  for (;;) {
    char header[kHeaderBytes];
    if (!c.recv_all(header, sizeof header, deadline)) {
      why = where + ": no answer";
      return false;
    }
    const std::int32_t length = get32(header + 4);
    const std::int32_t ret = get32(header + 8);
    // Must come before the checks below, where -1 would be refused as a bad length. The deadline
    // stays as it was, so keep-alives cannot stretch the exchange.
    if (length == -1) continue;  // keep-alive: the server is still at it
    if (ret < 0) {
      why = where + ": " + path + ": error " + std::to_string(-ret);
      return false;
    }
    // Checked before the allocation, since the length comes straight from the network.
    if (length < 0 || length > kMaxPayload) {
      why = where + ": an answer of " + std::to_string(length) + " bytes";
      return false;
    }
    payload.assign(static_cast<std::size_t>(length), '\0');
    if (!c.recv_all(payload.data(), payload.size(), deadline)) {
      why = where + ": the answer was cut off";
      return false;
    }
    // The size word says how much of the payload is the value.
    const std::int32_t size = get32(header + 16);
    // Can only shorten: 13 bytes with a size word of 12 become 12, while a negative or larger size
    // leaves the payload whole.
    if (size >= 0 && static_cast<std::size_t>(size) < payload.size()) payload.resize(size);
    while (!payload.empty() && payload.back() == '\0') payload.pop_back();
    return true;
  }
}

Reading OwserverSource::read(const std::string& path, const std::string&, long long) {
  std::string text, why;
  if (!exchange(owserver::kRead, path, text, why)) return Reading::failed(why);
  // from_chars() skips no blanks, so the padding in front of a value such as "     21.5" is
  // stepped over here. Anything after the number, even a space, makes the read fail.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return Reading::failed(path + ": an empty value");
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data() + first, end, v);
  if (r.ec != std::errc() || r.ptr != end)
    return Reading::failed(path + ": \"" + text + "\" is no temperature");
  return checked_celsius(v);
}

// The timeout passed in is not used: the directory and each sensor get a connection and a full
// timeout_ms_ of their own, one after another.
std::vector<Source::Found> OwserverSource::list(long long) {
  std::string dir, why;
  if (!exchange(owserver::kDirAll, "/", dir, why)) return {{"(none)", Reading::failed(why), {}}};
  std::vector<Found> out;
  std::size_t at = 0;
  while (at < dir.size()) {
    auto comma = dir.find(',', at);
    // The last entry has no comma after it; at then ends up past the end and stops the loop.
    if (comma == std::string::npos) comma = dir.size();
    const std::string entry = dir.substr(at, comma - at);
    at = comma + 1;
    // Family 28 (DS18B20), 10 (DS18S20) and 22 (DS1822) measure temperature.
    const std::string family = entry.substr(1, 3);
    if (family != "28." && family != "10." && family != "22.") continue;
    out.push_back({entry.substr(1), read(entry + "/temperature", {}, 0), {}});
  }
  return out;
}

}  // namespace fluvert::logger
