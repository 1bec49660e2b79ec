// A real mosquitto broker for the tests, on 127.0.0.1 on a free port with a
// configuration of its own in a temporary folder, started and stopped by its
// PID; and a subscriber that records what the broker delivers. Header only,
// shared by the MQTT tests and the test that runs the program.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fakes.h"

extern char** environ;

namespace fluvert::testing {

// Deliveries over the loopback take milliseconds; this bounds every wait for
// one, so a fault fails the test instead of hanging it.
inline constexpr auto kDeliveryDeadline = std::chrono::seconds(10);

// Waits until done() holds, looking again every few milliseconds.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = kDeliveryDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A port nobody listens on now.
inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool accepts_tcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Whether the process pid holds the socket listening on 127.0.0.1:port. A
// port free_port() gave may be taken by another test's server before our
// child binds it; the child then ends, and the port still accepts, but with
// another test's server behind it.
inline bool listens_on(pid_t pid, int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  std::string inode;
  while (std::getline(tcp, line)) {
    std::istringstream f(line);
    std::string slot, here, there, state, queues, timer, retransmits, uid, timeout, node;
    f >> slot >> here >> there >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        node;
    if (here == local && state == "0A") inode = node;  // 0A: listening
  }
  if (inode.empty()) return false;
  const std::string want = "socket:[" + inode + "]";
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec).string() == want) return true;
  }
  return false;
}

// Whether a child has ended; an ended one is reaped and pid set to -1.
inline bool has_ended(pid_t& pid) {
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) pid = -1;
  return pid <= 0;
}

// Starts a child program with its output in out_file; returns its PID. The
// child is ended with the test, also when the test itself is killed.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file,
                   const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(out);
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

inline void stop_child(pid_t& pid, int sig = SIGTERM) {
  if (pid <= 0) return;
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

class Broker {
 public:
  enum class Keeps { Nothing, Sessions };

  Broker() : Broker(0) {}
  // port 0: a free one, chosen again when another test's server takes it
  // first. listeners: further lines of the configuration (a TLS listener). A
  // broker that keeps nothing has lost every retained message and every
  // session when it is started again; one that keeps sessions saves them,
  // with the messages queued for them, when it stops.
  explicit Broker(int port, std::string listeners = {}, Keeps keeps = Keeps::Nothing)
      : port_(port), choose_port_(port == 0), listeners_(std::move(listeners)), keeps_(keeps) {
    // The broker drops to its own user, which must be able to save there.
    if (keeps_ == Keeps::Sessions)
      std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    start();
  }
  ~Broker() { stop(); }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  int port() const { return port_; }
  // Started again after stop(), it comes back on the same port.
  void start() {
    for (int attempt = 0;; ++attempt) {
      if (choose_port_) port_ = free_port();
      if (start_on_port()) break;
      if (!choose_port_ || attempt == 5)
        throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_) +
                                 ": " + output());
    }
    choose_port_ = false;
  }
  void stop() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);  // a hung one, too
    stop_child(pid_);
  }
  // What the broker has written to its log so far (mosquitto writes it in
  // blocks: a running one may not have written the last lines yet).
  std::string output() const { return read_file(dir_.file("mosquitto.out")); }
  // A broker that hangs: it reads nothing until it goes on.
  void hang() { ::kill(pid_, SIGSTOP); }
  void go_on() { ::kill(pid_, SIGCONT); }

 private:
  // False when the broker ended (its port was taken); throws when it neither
  // listens nor ends.
  bool start_on_port() {
    const std::string conf = dir_.file("mosquitto.conf");
    std::ofstream out(conf);
    out << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\nlog_dest stdout\n";
    if (keeps_ == Keeps::Sessions)
      out << "persistence true\npersistence_location " << dir_.path().string() << "/\n";
    else
      out << "persistence false\n";
    out << listeners_;
    out.close();
    pid_ = spawn({FLUVERT_MOSQUITTO, "-c", conf}, dir_.file("mosquitto.out"));
    bool ended = false;
    if (!eventually([&] { return listens_on(pid_, port_) || (ended = has_ended(pid_)); })) {
      stop();
      throw std::runtime_error("mosquitto did not listen on port " + std::to_string(port_) +
                               ": " + output());
    }
    return !ended;
  }

  TempDir dir_;
  int port_;
  bool choose_port_;
  std::string listeners_;
  Keeps keeps_;
  pid_t pid_ = -1;
};

// A client of the broker that records every message it is delivered.
class Subscriber {
 public:
  struct Delivery {
    std::string topic, payload;
    bool retained = false;
  };

  // With a client id the broker keeps the subscription, and what is
  // published for it meanwhile, while the subscriber is away.
  Subscriber(int port, const std::string& pattern, const std::string& user = {},
             const std::string& password = {}, const std::string& client_id = {}) {
    mosquitto_lib_init();
    m_ = client_id.empty() ? mosquitto_new(nullptr, true, this)
                           : mosquitto_new(client_id.c_str(), false, this);
    mosquitto_reconnect_delay_set(m_, 1, 1, false);
    if (!user.empty()) mosquitto_username_pw_set(m_, user.c_str(), password.c_str());
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard lock(s->mu_);
      s->seen_.push_back({msg->topic,
                          std::string(static_cast<const char*>(msg->payload),
                                      static_cast<std::size_t>(msg->payloadlen)),
                          msg->retain});
    });
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int) {
      auto* s = static_cast<Subscriber*>(self);
      mosquitto_subscribe(m, nullptr, s->pattern_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Subscriber*>(self)->subscribed_ = true;
    });
    mosquitto_publish_callback_set(m_, [](mosquitto*, void* self, int mid) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard lock(s->mu_);
      s->acked_.push_back(mid);
    });
    pattern_ = pattern;
    if (mosquitto_connect(m_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
      throw std::runtime_error("subscriber cannot connect");
    mosquitto_loop_start(m_);
    if (!eventually([this] { return subscribed_.load(); }))
      throw std::runtime_error("subscription not acknowledged");
  }
  ~Subscriber() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
  }

  std::vector<Delivery> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // How many came, without copying them: a test waiting on a big message
  // would otherwise copy it under the lock the delivery needs, every time
  // it looks.
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return seen_.size();
  }
  // The deliveries on one topic, in order.
  std::vector<Delivery> on(const std::string& topic) const {
    std::vector<Delivery> out;
    for (const Delivery& d : seen())
      if (d.topic == topic) out.push_back(d);
    return out;
  }
  std::string last(const std::string& topic) const {
    const auto d = on(topic);
    return d.empty() ? std::string() : d.back().payload;
  }
  // Returns once the broker has taken the message (QoS 1).
  void publish(const std::string& topic, const std::string& payload, bool retain = false) {
    int mid = 0;
    mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                      retain);
    const bool taken = eventually([&] {
      std::lock_guard lock(mu_);
      return std::find(acked_.begin(), acked_.end(), mid) != acked_.end();
    });
    if (!taken) throw std::runtime_error("the broker did not take " + topic);
  }

 private:
  mosquitto* m_ = nullptr;
  std::string pattern_;
  mutable std::mutex mu_;
  std::vector<Delivery> seen_;
  std::vector<int> acked_;
  std::atomic<bool> subscribed_{false};
};

}  // namespace fluvert::testing
