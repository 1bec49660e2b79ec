// The server never waits for a client: one that stops reading is sent
// nothing more once its unsent messages pass the limit (it gets the latest
// when it reads again), while a client that reads gets every message. Real
// sockets on 127.0.0.1, driven by the test's own event loop turns, no
// waiting on the clock.
#include "frontends/web/web_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/fakes.h"

namespace fluvert {
namespace {

int free_port() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Turns the event loop until done() or the turns run out. The server works
// on a thread of its own: a turn lets the loop wait up to 2 ms for its news.
bool turn_until(const std::function<bool()>& done, int turns = 5000) {
  for (int i = 0; i < turns && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

TEST(WebServer, AClientThatStopsReadingHoldsNoMoreThanTheLimitAndTheOthersGoOn) {
  testing::Rig rig;
  web::WebOptions o;
  const int port = free_port();
  o.address = {"127.0.0.1", port};
  o.journal_today = [] { return std::filesystem::path("none.csv"); };
  o.act = [](const std::function<void()>& h) { h(); };
  o.wall_ms = [] { return 1'700'000'000'000LL; };
  web::WebServer server(rig.c(), o);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  const QString host = "127.0.0.1:" + QString::number(port);

  int received = 0;
  QWebSocket reader;
  QObject::connect(&reader, &QWebSocket::textMessageReceived, [&](const QString&) { ++received; });
  reader.open(QUrl("ws://" + host + "/ws"));

  // A client that shakes hands and then takes nothing more off its socket.
  QTcpSocket stalled;
  stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  stalled.setReadBufferSize(1024);
  stalled.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(turn_until([&] { return stalled.state() == QAbstractSocket::ConnectedState; }));
  stalled.write("GET /ws HTTP/1.1\r\nHost: " + host.toLatin1() +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  ASSERT_TRUE(turn_until([&] { return server.client_count() == 2; }));
  ASSERT_TRUE(turn_until([&] { return received >= 1; })) << "the history";

  Status s;
  s.news = std::string(256 * 1024, 'x');  // big snapshots fill the stalled socket fast
  const int before = received;
  int sent = 0;
  qint64 largest = 0;
  // Enough to fill what the kernel holds for the stalled client many times over.
  while (sent < 80) {
    ++s.sequence;
    server.status_changed(s);
    ++sent;
    // The reader keeps up; the stalled client's messages would pile up in the server.
    ASSERT_TRUE(turn_until([&] { return received - before == sent; }, 2000))
        << sent << " " << received - before << " " << server.largest_queue();
    largest = std::max(largest, server.largest_queue());
  }
  EXPECT_GT(largest, 0) << "the stalled client fell behind";
  EXPECT_LE(largest, web::WebServer::kMaxPendingBytes + 300 * 1024)
      << "at most one snapshot past the limit";
  EXPECT_EQ(server.client_count(), 2u) << "kept, with the latest snapshot for when it reads";
  EXPECT_EQ(reader.state(), QAbstractSocket::ConnectedState);
}

// What the server answers to one request: the status, the head and the body.
struct Answer {
  int status = 0;
  std::string body;
  std::string head;
};
Answer ask(int port, const std::string& request) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  if (!turn_until([&] { return s.state() == QAbstractSocket::ConnectedState; })) return {};
  s.write(QByteArray::fromStdString(request));
  QByteArray got;
  turn_until([&] {
    got += s.readAll();
    return s.state() == QAbstractSocket::UnconnectedState;
  });
  got += s.readAll();
  const std::string text = got.toStdString();
  const auto blank = text.find("\r\n\r\n");
  return {text.size() > 12 ? std::stoi(text.substr(9, 3)) : 0,
          blank == std::string::npos ? "" : text.substr(blank + 4), text.substr(0, blank)};
}

// A route added to the table gets the table's checks: a command needs the
// token on loopback too, never from the URL, and the page's own Origin; its
// job runs on the core's thread and its answer comes back after it.
TEST(WebServer, AnAddedCommandRouteHasTheChecksOfTheTableAndRunsOnTheCore) {
  testing::Rig rig;
  web::WebOptions o;
  const int port = free_port();
  const std::string token(32, 'a');
  o.address = {"127.0.0.1", port};
  o.token = token;
  o.journal_today = [] { return std::filesystem::path("none.csv"); };
  o.act = [](const std::function<void()>& h) { h(); };
  o.wall_ms = [] { return 1'700'000'000'000LL; };
  web::WebServer server(rig.c(), o);
  int jobs = 0;
  bool on_core_thread = false;
  std::mutex told;  // the refusals are told on the server's thread
  std::vector<int> refusals;
  server.add_route({"POST", "/api/thing/", web::Check::Command,
                    [&](const web::Call& call, const web::Respond& respond) {
                      const std::string path = call.head.path;
                      server.on_core(
                          [&] {
                            ++jobs;
                            on_core_thread = QThread::currentThread() == qApp->thread();
                          },
                          [path, respond] {
                            web::Reply r;
                            r.body = path;
                            respond(r);
                          });
                    },
                    true,
                    [&](const web::Call&, const web::Reply& r) {
                      const std::lock_guard lock(told);
                      refusals.push_back(r.status);
                    }});
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string bearer = "Authorization: Bearer " + token + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"no token", "POST /api/thing/start HTTP/1.1\r\n" + host + "\r\n", 401},
      {"the token in the URL",
       "POST /api/thing/start?token=" + token + " HTTP/1.1\r\n" + host + "\r\n", 401},
      {"a wrong token",
       "POST /api/thing/start HTTP/1.1\r\n" + host + "Authorization: Bearer " +
           std::string(32, 'b') + "\r\n\r\n",
       403},
      {"a foreign page",
       "POST /api/thing/start HTTP/1.1\r\n" + host + bearer + "Origin: http://evil.example\r\n\r\n",
       403},
      {"a foreign Host",
       "POST /api/thing/start HTTP/1.1\r\nHost: evil.example\r\n" + bearer + "\r\n", 403},
      {"another method", "GET /api/thing/start HTTP/1.1\r\n" + host + bearer + "\r\n", 405},
      {"the header", "POST /api/thing/start HTTP/1.1\r\n" + host + bearer + "\r\n", 200},
      {"the cookie",
       "POST /api/thing/mode HTTP/1.1\r\n" + host + "Cookie: fluvert_token=" + token +
           "\r\nContent-Length: 2\r\n\r\n{}",
       200},
  };
  for (const Case& c : cases) {
    // The right token is heard during the wait the wrong one started.
    const Answer a = ask(port, c.request);
    EXPECT_EQ(a.status, c.status) << c.name;
  }
  EXPECT_EQ(jobs, 2);
  EXPECT_TRUE(on_core_thread);
  const std::lock_guard lock(told);
  EXPECT_EQ(refusals, (std::vector<int>{401, 401, 403, 403, 403})) << "the route is told of each";
  EXPECT_EQ(ask(port, "POST /api/thing/valve HTTP/1.1\r\n" + host + bearer + "\r\n").body,
            "/api/thing/valve");
}

// With commands on loopback the page needs the token there too: opened with
// the right one it keeps it as the cookie its commands carry (the page then
// takes it out of the address bar); opened without it or with a wrong one it
// is still shown, without a cookie.
TEST(WebServer, ALoopbackPageOpenedWithTheTokenKeepsItAsItsCookie) {
  testing::Rig rig;
  web::WebOptions o;
  const int port = free_port();
  const std::string token(32, 'a');
  o.address = {"127.0.0.1", port};
  o.token = token;
  o.journal_today = [] { return std::filesystem::path("none.csv"); };
  o.act = [](const std::function<void()>& h) { h(); };
  o.wall_ms = [] { return 1'700'000'000'000LL; };
  web::WebServer server(rig.c(), o);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  const struct {
    const char* name;
    std::string query;
    bool cookie;
  } cases[] = {
      {"the token", "?token=" + token, true},
      {"a wrong token", "?token=" + std::string(32, 'b'), false},
      {"no token", "", false},
  };
  for (const auto& c : cases) {
    const Answer a = ask(port, "GET /" + c.query + " HTTP/1.1\r\n" + host);
    EXPECT_EQ(a.status, 200) << c.name;
    EXPECT_EQ(a.head.find("Set-Cookie: fluvert_token=" + token + ";") != std::string::npos,
              c.cookie)
        << c.name;
  }
}

}  // namespace
}  // namespace fluvert

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
