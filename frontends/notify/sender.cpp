/*
 * Delivers alerts from one queue per service on a single worker thread. send() adds the alert to
 * each line and wakes run(), which drops what is too old, picks a line with due(), posts its front
 * message and lets judge() act on the answer. mu_ guards the lines and the stop flag; it is
 * released during a post and while say_ runs, so neither holds up a caller of send().
 * send_test_message() uses none of this and posts directly.
 */
#include "frontends/notify/sender.h"

#include <algorithm>

#include "frontends/notify/texts.h"

namespace fluvert::notify {

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

Sender::Sender(std::vector<std::unique_ptr<Service>> services, std::unique_ptr<Http> http, Say say,
               Timing timing)
    : say_(std::move(say)), timing_(timing), http_(std::move(http)) {
  for (auto& s : services) {
    Line l;
    l.service = std::move(s);
    l.backoff = timing_.first_backoff;
    lines_.push_back(std::move(l));
  }
  worker_ = std::thread([this] { run(); });
}

Sender::~Sender() {
  {
    // Set under mu_; otherwise the worker could test the flag, miss the notify and then wait for
    // good.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void Sender::send(const Alert& a) {
  std::vector<std::string> said;
  {
    std::lock_guard lock(mu_);
    for (Line& l : lines_) {
      if (l.queue.size() >= timing_.queue_limit) {
        // The oldest quiet message goes first; a stop is kept while it can be.
        auto drop = std::find_if(l.queue.begin(), l.queue.end(),
                                 [](const Item& i) { return !i.alert.urgent; });
        if (drop == l.queue.end()) drop = l.queue.begin();
        if (!l.full_said)
          said.push_back(kQueueFull + l.service->name() + ": " + first_line(drop->alert.text));
        l.full_said = true;
        l.queue.erase(drop);
      }
      l.queue.push_back({a, Clock::now()});
    }
  }
  wake_.notify_all();
  // Said on the caller's thread once mu_ is free: a handler that led back into send() would
  // otherwise lock it twice.
  for (const auto& s : said) say_(s);
}

Sender::Line* Sender::due(Clock::time_point now, Clock::time_point& wake) {
  // wake is of use only when nullptr is returned; max then means that nothing is queued.
  wake = Clock::time_point::max();
  for (Line& l : lines_) {
    if (l.queue.empty()) continue;
    if (l.next_try <= now) return &l;
    wake = std::min(wake, l.next_try);
  }
  return nullptr;
}

void Sender::run() {
  std::unique_lock lock(mu_);
  // Locks mu_ itself, so it may only be called while run() has let go of it, as it has around
  // post().
  const std::function<bool()> aborted = [this] {
    std::lock_guard l(mu_);
    return stopping_;
  };
  while (!stopping_) {
    std::vector<std::string> said;
    const auto now = Clock::now();
    for (Line& l : lines_) {
      while (!l.queue.empty() && now - l.queue.front().made >= timing_.give_up) {
        said.push_back(kDropped + l.service->name() + ": " +
                       first_line(l.queue.front().alert.text));
        l.queue.pop_front();
      }
    }
    Clock::time_point wake;
    Line* l = due(now, wake);
    if (l) {
      const Request req = l->service->request(l->queue.front().alert);
      lock.unlock();
      const Response resp = http_->post(req, timing_.timeout, aborted);
      lock.lock();
      if (stopping_) break;
      judge(*l, l->service->outcome(resp), said);
    }
    if (!said.empty()) {
      lock.unlock();
      for (const auto& s : said) say_(s);
      lock.lock();
      // mu_ was free while speaking, so a new message or the stop may have come with nobody
      // waiting for the notify. Look again before sleeping.
      continue;
    }
    if (l) continue;
    if (wake == Clock::time_point::max())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, wake);
  }
}

void Sender::judge(Line& l, const Outcome& o, std::vector<std::string>& said) {
  const auto now = Clock::now();
  const std::string name = l.service->name();
  if (o.verdict == Verdict::Sent) {
    l.queue.pop_front();
    l.backoff = timing_.first_backoff;
    l.next_try = now;
    l.full_said = false;
    if (!l.failing.empty()) said.push_back(kSentAgain + name);
    l.failing.clear();
    return;
  }
  const std::string why = l.service->scrub(o.why);
  // Compared with the last reason given: ten tries that fail alike make one line, a new reason
  // makes another.
  if (l.failing != why) said.push_back(kNotSent + name + ": " + why);
  l.failing = why;
  switch (o.verdict) {
    case Verdict::Wait:
      l.next_try = now + o.wait;
      break;
    case Verdict::Retry:
      // With the default timing the waits are 2, 4, 8 and so on up to 256 s, then 300 s each,
      // until a message gets through and sets them back to 2 s.
      l.next_try = now + l.backoff;
      l.backoff = std::min(l.backoff * 2, timing_.longest_backoff);
      break;
    case Verdict::Refused:
      // Sending it again would be refused again (a bad token, a bad chat).
      l.queue.pop_front();
      l.next_try = now;
      break;
    case Verdict::Sent:
      break;
  }
}

bool send_test_message(const Config& c, Http& http, std::vector<std::string>& report) {
  bool all = true;
  const Alert test{AlertKind::Status, kTest, false, {}};
  for (const auto& s : make_services(c)) {
    // One try for each service, so Retry and Wait count as failures here; the loop still goes on
    // to the next service.
    const Outcome o = s->outcome(http.post(s->request(test), std::chrono::seconds(15), {}));
    if (o.verdict == Verdict::Sent) {
      report.push_back(s->name() + kTestDelivered);
    } else {
      report.push_back(s->name() + kTestFailed + s->scrub(o.why));
      all = false;
    }
  }
  return all;
}

}  // namespace fluvert::notify
