// Sends the alerts on a worker thread of its own, so a network that is down
// or slow never delays a tick: the event thread only puts a message in a
// bounded queue. Each service has its queue and keeps its order; a message
// that fails is tried again with a growing wait (or the wait the service
// asked for), one that could not go out for an hour is dropped with a
// journal line. A failure is said once, and once that the service works
// again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/notify/services.h"

namespace fluvert::notify {

struct Timing {
  std::chrono::milliseconds first_backoff{2000};
  std::chrono::milliseconds longest_backoff{300'000};
  std::chrono::milliseconds timeout{10'000};  // one request
  std::chrono::milliseconds give_up{3'600'000};
  std::size_t queue_limit = 100;  // per service
};

class Sender {
 public:
  // say(text) hands a message for News and the journal to the event thread;
  // it is called on the worker thread.
  using Say = std::function<void(const std::string& text)>;
  Sender(std::vector<std::unique_ptr<Service>> services, std::unique_ptr<Http> http, Say say,
         Timing timing = {});
  // Ends the worker; a request under way is aborted, not waited for.
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  void send(const Alert& a);

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    Alert alert;
    Clock::time_point made;
  };
  struct Line {
    std::unique_ptr<Service> service;
    std::deque<Item> queue;
    Clock::time_point next_try{};
    std::chrono::milliseconds backoff{0};
    std::string failing;  // what was said of its failure; empty while it works
    bool full_said = false;
  };
  void run();
  // With mu_ held: what is due now, or the time something will be.
  Line* due(Clock::time_point now, Clock::time_point& wake);
  void judge(Line& l, const Outcome& o, std::vector<std::string>& said);

  const Say say_;
  const Timing timing_;
  std::unique_ptr<Http> http_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Line> lines_;
  std::thread worker_;  // last: started when the rest is ready
};

// --notify-test: one message to each service, sent on the calling thread;
// a line per service says whether it arrived. True when all did.
bool send_test_message(const Config& c, Http& http, std::vector<std::string>& report);

}  // namespace fluvert::notify
