#include "tools/relay_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace fluvert::tools {

namespace {

constexpr int kCoils = 65536;
constexpr int kWriteCoil = 0x05;
constexpr int kWriteCoils = 0x0F;

}  // namespace

struct RelayServer::Impl {
  modbus_t* ctx = nullptr;
  modbus_mapping_t* map = nullptr;
  bool rtu = false;
  int listen_fd = -1;  // TCP
  int line_fd = -1;    // RTU, the caller's
  std::vector<int> clients;
  int wake[2] = {-1, -1};  // stop() writes here
  int first_coil = 0;

  ~Impl() {
    for (int fd : clients) ::close(fd);
    if (listen_fd >= 0) ::close(listen_fd);
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
    if (map) modbus_mapping_free(map);
    if (ctx) modbus_free(ctx);
  }

  void prepare(int coil) {
    first_coil = coil;
    if (!ctx) throw std::runtime_error(std::string("modbus: ") + modbus_strerror(errno));
    map = modbus_mapping_new(kCoils, 0, 0, 0);
    if (!map || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
      throw std::runtime_error("relay server: out of resources");
  }
};

RelayServer::RelayServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RelayServer::~RelayServer() = default;

std::unique_ptr<RelayServer> RelayServer::tcp(const std::string& host, int port, int first_coil) {
  auto impl = std::make_unique<Impl>();
  impl->ctx = modbus_new_tcp(host.c_str(), port);
  impl->prepare(first_coil);
  impl->listen_fd = modbus_tcp_listen(impl->ctx, 4);
  if (impl->listen_fd < 0)
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                             modbus_strerror(errno));
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(impl->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::unique_ptr<RelayServer> s(new RelayServer(std::move(impl)));
  s->port_ = ntohs(addr.sin_port);
  return s;
}

std::unique_ptr<RelayServer> RelayServer::rtu(int fd, int unit, int first_coil) {
  auto impl = std::make_unique<Impl>();
  impl->rtu = true;
  impl->line_fd = fd;
  impl->ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
  impl->prepare(first_coil);
  modbus_set_slave(impl->ctx, unit);
  return std::unique_ptr<RelayServer>(new RelayServer(std::move(impl)));
}

void RelayServer::stop() {
  const char c = 0;
  [[maybe_unused]] const ssize_t n = ::write(impl_->wake[1], &c, 1);
}

void RelayServer::drop_connections() {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(impl_->wake[1], &c, 1);
}

void RelayServer::drop_next(int n) {
  std::lock_guard lock(mutex_);
  drop_ = n;
}

void RelayServer::set_reply_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void RelayServer::set_answering(bool answering) {
  std::lock_guard lock(mutex_);
  answering_ = answering;
}

std::vector<std::uint8_t> RelayServer::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int RelayServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RelayServer::wait_until(const std::function<bool(const std::vector<std::uint8_t>&, int)>& done,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(writes_, requests_); });
}

// One request from the client on fd; a client that went away is dropped.
void RelayServer::take(int fd) {
  Impl& im = *impl_;
  std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH > MODBUS_TCP_MAX_ADU_LENGTH
                         ? MODBUS_RTU_MAX_ADU_LENGTH
                         : MODBUS_TCP_MAX_ADU_LENGTH];
  modbus_set_socket(im.ctx, fd);
  const int n = modbus_receive(im.ctx, query);
  if (n < 0) {
    if (!im.rtu) {
      ::close(fd);
      std::erase(im.clients, fd);
    }
    return;
  }
  if (n == 0) return;  // for another unit
  bool answering;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    ++requests_;
    answering = answering_ && drop_ == 0;
    if (drop_ > 0) --drop_;
    delay = delay_;
  }
  if (!answering) {
    changed_.notify_all();
    return;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  const int function = query[modbus_get_header_length(im.ctx)];
  const bool write = function == kWriteCoil || function == kWriteCoils;
  std::uint8_t byte = 0;
  {
    // The write is noted before its answer is let go: whoever hears the
    // answer and then asks what the board was sent finds it there.
    std::lock_guard lock(mutex_);
    modbus_reply(im.ctx, query, n, im.map);
    if (write) {
      byte = modbus_get_byte_from_bits(im.map->tab_bits, im.first_coil, 8);
      writes_.push_back(byte);
    }
  }
  if (write && on_write) on_write(byte);
  changed_.notify_all();
}

void RelayServer::serve() {
  Impl& im = *impl_;
  for (;;) {
    std::vector<pollfd> fds{{im.wake[0], POLLIN, 0}};
    if (im.rtu) fds.push_back({im.line_fd, POLLIN, 0});
    if (im.listen_fd >= 0) fds.push_back({im.listen_fd, POLLIN, 0});
    for (int fd : im.clients) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      char c = 0;
      bool stop = false;
      while (::read(im.wake[0], &c, 1) == 1) stop |= c == 0;
      if (stop) return;
      for (int fd : im.clients) ::close(fd);
      im.clients.clear();
      continue;
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == im.listen_fd) {
        const int c = ::accept4(im.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) im.clients.push_back(c);
      } else {
        take(fds[i].fd);
      }
    }
  }
}

}  // namespace fluvert::tools
