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
#include <QTimer>
#include <QWebSocket>
#include <functional>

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

}  // namespace
}  // namespace fluvert

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
