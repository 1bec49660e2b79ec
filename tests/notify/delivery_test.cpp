// The alerts as the two services receive them, from servers of the tests'
// own on 127.0.0.1 that answer as Telegram's Bot API and ntfy document: a
// whole run on the simulated column, a server that never answers, a rate
// limit, a bad token.
#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "control/mode.h"
#include "control/start_button.h"
#include "frontends/notify/notifier.h"
#include "frontends/notify/texts.h"
#include "port/start_stop.h"
#include "settings/settings_file.h"
#include "state/publish.h"
#include "tests/notify/http_server.h"
#include "tests/support/column_loop.h"

namespace fluvert::notify {
namespace {

using testing::HttpAnswer;
using testing::HttpRequest;
using testing::HttpServer;

// Sends alerts over real HTTP to servers on the loopback address and checks what arrives, in which
// order and how soon. ColumnRun joins the simulated column, the controller and a Notifier. The
// column runs in simulated time but the messages travel in real time, so the tests wait with
// eventually() until a server has counted enough requests. What the notifier hands over for the
// event thread stays in Posted until a test runs it. telegram_messages() and ntfy_messages()
// reduce both formats to text and urgency, so the same checks serve both.
constexpr const char* kToken = "123456:AAExampleSecretToken";
constexpr long long kMinuteMs = 60'000;

// Asks every 5 ms until the condition holds or the deadline passes. The condition is asked before
// the clock, so one that already holds succeeds whatever the deadline. It may be called many times
// and must bear that.
bool eventually(const std::function<bool()>& done,
                std::chrono::seconds deadline = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

HttpAnswer telegram_ok(const HttpRequest&) {
  return {200, R"({"ok":true,"result":{"message_id":1}})"};
}

// What the event thread would run, waiting for the test to run it.
class Posted {
 public:
  // The function returned keeps a pointer to this object, so Posted must outlive whoever holds it.
  // The lock lets it be called from another thread than the one in run().
  Post poster() {
    return [this](std::function<void()> h) {
      std::lock_guard lock(mu_);
      waiting_.push_back(std::move(h));
    };
  }
  // Runs the handlers in the order they were posted until none is left, including those posted
  // meanwhile.
  void run(Core& c) {
    for (;;) {
      std::function<void()> h;
      {
        std::lock_guard lock(mu_);
        if (waiting_.empty()) return;
        h = std::move(waiting_.front());
        waiting_.pop_front();
      }
      // The lock is already released here. A handler that posts again would otherwise wait for a
      // mutex its own thread holds.
      run_event(c, h);
    }
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> waiting_;
};

// An empty address leaves that service out, so a test can run with one of the two.
Config config(const std::string& telegram_url, const std::string& ntfy_url) {
  Config c;
  if (!telegram_url.empty()) c.telegram = Telegram{telegram_url, kToken, "-100123"};
  if (!ntfy_url.empty()) c.ntfy = Ntfy{ntfy_url, "fluvert-test", ""};
  return c;
}

// Short waits keep the retries of a test within fractions of a second, from 50 ms up to 200 ms.
Timing quick() {
  Timing t;
  t.first_backoff = std::chrono::milliseconds(50);
  t.longest_backoff = std::chrono::milliseconds(200);
  t.timeout = std::chrono::seconds(5);
  return t;
}

struct Received {
  std::string text;
  bool urgent;
};

std::vector<Received> telegram_messages(const HttpServer& s) {
  std::vector<Received> out;
  for (const HttpRequest& r : s.requests()) {
    EXPECT_EQ(r.path, std::string("/bot") + kToken + "/sendMessage");
    const auto j = nlohmann::json::parse(r.body);
    EXPECT_EQ(j["chat_id"], "-100123");
    // Telegram's flag means silence, so it is turned round: an urgent message is one sent without
    // it.
    out.push_back({j["text"].get<std::string>(), !j["disable_notification"].get<bool>()});
  }
  return out;
}

std::vector<Received> ntfy_messages(const HttpServer& s) {
  std::vector<Received> out;
  // Taken by value because operator[] on the headers needs a map that may be changed.
  for (HttpRequest r : s.requests()) {
    EXPECT_EQ(r.path, "/fluvert-test");
    EXPECT_EQ(r.headers["title"], "Fluvert");
    // 5 is the highest priority ntfy has.
    out.push_back({r.body, r.headers["priority"] == "5"});
  }
  return out;
}

// The controller on the simulated column with the alerts attached; every
// timer event is followed by the snapshot, as in the program.
struct ColumnRun {
  explicit ColumnRun(const Config& cfg, Timing timing = quick())
      : column(rig, sim::ColumnConfig{}, 9 * 3600) {
    Core& c = rig.c();
    ControlState& s = rig.s();
    // Timers fire through run_event instead of directly, which is what puts a snapshot after each
    // of them.
    rig.clock.dispatch = [&c](Timer& t) { run_event(c, [&t] { t.fire(); }); };
    s.ps(1) = s.pf(2) = s.ss(3) = s.lu(4) = s.ld(5) = s.zm(6) = s.puls(7) = true;
    s.kub(3) = s.kul(4) = true;
    s.V(1).set(790);
    s.V(2).set(787);
    s.V(3).set(950);
    s.V(4).set(450);
    s.V(5).set(300);
    apply_settings(c);
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so this is an EXPECT.
    EXPECT_TRUE(column.read_roles());
    c.events = &events;
    notifier = std::make_unique<Notifier>(cfg, c, posted.poster(), make_curl_http(), timing);
    notifier->start();
    // A snapshot of the column still stopped goes out before start(), so that the start is seen as
    // a change.
    publish_status(c);
  }
  void start() {
    run_event(rig.c(), [this] {
      liquid_click(rig.c());
      Start_sys_button_click(rig.c());
    });
    column.follow_port();
  }
  // Ends at the given simulated time or as soon as Timer1 is off, which is how these tests
  // recognise a stopped column. A generous limit therefore costs nothing when the stop comes
  // early.
  void run(long long until_ms) {
    column.run(until_ms, [this] { return !rig.s().Timer1.enabled(); });
  }
  // Counts the journal events that contain the text; the comparison adds 1 for each of them.
  int said(const std::string& text) const {
    int n = 0;
    for (const auto& e : events.events) n += e.text.find(text) != std::string::npos;
    return n;
  }

  // The order of the members matters. They are destroyed from the last to the first, so the
  // notifier goes while the controller and the queue it was given still exist.
  testing::Rig rig;
  testing::ColumnLoop column;
  testing::RecordingEvents events;
  Posted posted;
  std::unique_ptr<Notifier> notifier;
};

TEST(NotifyDelivery, AWholeRunArrivesInOrderWithItsPriorities) {
  HttpServer telegram(telegram_ok);
  HttpServer ntfy([](const HttpRequest&) { return HttpAnswer{200, R"({"id":"x"})"}; });
  ColumnRun run(config(telegram.url(), ntfy.url()));
  // The cooler's water fails after an hour: a countdown, then the stop.
  run.column.faults.faults = {{sim::Fault::Kind::Water, 0, 60 * kMinuteMs}};
  run.start();
  run.run(4 * 60 * kMinuteMs);
  ASSERT_FALSE(run.rig.s().Timer1.enabled());
  ASSERT_EQ(run.rig.s().stop_reason, "Перегрев холодильника");

  // Waits for at least three, and the exact size is checked below, so a surplus message that has
  // arrived by then fails the test.
  ASSERT_TRUE(eventually([&] { return telegram.count() >= 3 && ntfy.count() >= 3; }));
  for (const auto& got : {telegram_messages(telegram), ntfy_messages(ntfy)}) {
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "Старт системы");
    EXPECT_FALSE(got[0].urgent);
    EXPECT_TRUE(got[1].text.starts_with("Остановка «Перегрев холодильника» через ")) << got[1].text;
    EXPECT_TRUE(got[1].urgent);
    EXPECT_TRUE(got[2].text.starts_with("Колонна остановлена: Перегрев холодильника\nДефлегм "))
        << got[2].text;
    // The water fails at 60 minutes, so the stop falls in the second hour. The minutes are left
    // open, as they depend on how fast the column heats up.
    EXPECT_NE(got[2].text.find("Время работы 1 ч "), std::string::npos) << got[2].text;
    EXPECT_TRUE(got[2].urgent);
  }
  for (const auto& m : telegram_messages(telegram)) std::cout << "[telegram] " << m.text << "\n";
}

TEST(NotifyDelivery, AServerThatNeverAnswersHoldsUpNoTick) {
  // Every request is taken and never answered; the request timeout is
  // longer than the whole run, so any wait on the event thread would hold
  // the run at its first message.
  HttpServer hung([](const HttpRequest&) { return HttpAnswer{0, ""}; });
  Timing t = quick();
  t.timeout = std::chrono::seconds(120);
  ColumnRun run(config(hung.url(), ""), t);
  run.column.faults.faults = {{sim::Fault::Kind::Water, 0, 10 * kMinuteMs}};
  run.start();
  run.run(60 * kMinuteMs);
  EXPECT_FALSE(run.rig.s().Timer1.enabled()) << "the run went on to its stop";
  EXPECT_GT(run.rig.c().ticks, 300u);
  ASSERT_TRUE(eventually([&] { return hung.count() == 1; }));
  // The server goes on accepting after a request it leaves unanswered, so a second one would be
  // counted. A count of one shows that the later messages wait behind the first.
  EXPECT_EQ(hung.count(), 1u) << "the start's message is still waiting for its answer";
  // The notifier goes without waiting for the network.
  run.notifier.reset();
}

TEST(NotifyDelivery, ARateLimitIsWaitedOutAndMessagesKeepTheirOrder) {
  // Atomic because the script runs on the server's thread. Only the first call finds 0, so one
  // request is refused and the rest are accepted.
  std::atomic<int> calls{0};
  HttpServer telegram([&](const HttpRequest& r) {
    if (calls++ == 0)
      return HttpAnswer{
          429,
          R"({"ok":false,"error_code":429,"description":"Too Many Requests: retry after 1","parameters":{"retry_after":1}})"};
    return telegram_ok(r);
  });
  // The mutex and the list stand outside the block, so they outlive the sender that calls back
  // into them.
  std::mutex mu;
  std::vector<std::string> said;
  {
    Sender sender(
        make_services(config(telegram.url(), "")), make_curl_http(),
        [&](const std::string& s) {
          std::lock_guard lock(mu);
          said.push_back(s);
        },
        quick());
    sender.send({AlertKind::Stop, "первое", true, {}});
    sender.send({AlertKind::Status, "второе", false, {}});
    // Two messages make three requests: the first one refused, its repeat, and the second message.
    ASSERT_TRUE(eventually([&] { return telegram.count() == 3; }));
  }
  const auto r = telegram.requests();
  // The backoff of quick() is at most 200 ms, so a gap this long comes from retry_after. The 50 ms
  // of slack are there because the times are taken when the server reads each request, not when
  // the wait begins.
  EXPECT_GE(r[1].at - r[0].at, std::chrono::milliseconds(950)) << "retry_after is one second";
  // Entry 0 is the refused attempt. The repeat must come before the second message, or the order
  // would be lost.
  const auto got = telegram_messages(telegram);
  EXPECT_EQ(got[1].text, "первое");
  EXPECT_EQ(got[2].text, "второе");
  std::lock_guard lock(mu);
  // One refusal gives one line, and the return to normal gives one more.
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Уведомления: не отправлено в Telegram: сервер отказал, код 429",
                      "Уведомления: снова отправляются в Telegram"}));
}

TEST(NotifyDelivery, ABadTokenIsSaidOnceAndTheTokenNowhere) {
  HttpServer telegram([](const HttpRequest&) {
    return HttpAnswer{401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})"};
  });
  ::testing::internal::CaptureStderr();
  ColumnRun run(config(telegram.url(), ""));
  run.start();
  run.run(2 * kMinuteMs);
  // The operator's stop brings a second message, so the refusal is met more than once.
  run_event(run.rig.c(), [&] { Stop_sys_button_click(run.rig.c()); });
  ASSERT_TRUE(eventually([&] {
    // The notifier's reports reach the journal only when the test runs them, so each round of
    // waiting does so.
    run.posted.run(run.rig.c());
    return telegram.count() >= 2;
  }));
  // Picks up what was posted after the last round.
  run.posted.run(run.rig.c());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // At least two requests were refused by now, yet the journal has the line once.
  EXPECT_EQ(run.said("бот не принял токен (401)"), 1);
  for (const auto& e : run.events.events)
    EXPECT_EQ(e.text.find(kToken), std::string::npos) << e.text;
  // Telegram's address has the token in its path, so an error that quoted the address would show
  // it. The journal, the News text and stderr are all searched for that reason.
  EXPECT_EQ(run.rig.s().News.find(kToken), std::string::npos);
  EXPECT_EQ(err.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace fluvert::notify
