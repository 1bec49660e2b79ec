#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <csignal>

#include "app/close_on_signal.h"

namespace fluvert::app {

namespace {

// A signal handler may do next to nothing; it writes one byte, and the event
// loop, which watches the other end, does the ending.
int g_wake[2] = {-1, -1};

void on_signal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &c, 1);
}

}  // namespace

void end_on_signal(QObject& context, std::function<void()> end) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wake) != 0) return;
  auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, &context);
  QObject::connect(notifier, &QSocketNotifier::activated, &context, [end = std::move(end)] {
    char buf[16];
    while (::read(g_wake[0], buf, sizeof buf) > 0) {
    }
    end();
  });
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  // An INT that the starting shell ignores (a program started in the
  // background of a script) stays ignored: the script decides what a Ctrl+C
  // ends, and in what order.
  struct sigaction old {};
  sigaction(SIGINT, nullptr, &old);
  if (old.sa_handler != SIG_IGN) sigaction(SIGINT, &sa, nullptr);
}

}  // namespace fluvert::app
