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
#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "frontends/web/history.h"
#include "frontends/web/messages.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

int free_port() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// A server on 127.0.0.1 on port, without a journal, running the core's
// handlers at once, its clock standing at one moment.
web::WebOptions local_options(int port) {
  web::WebOptions o;
  o.address = {"127.0.0.1", port};
  o.journal_today = [] { return std::filesystem::path("none.csv"); };
  o.act = [](const std::function<void()>& h) { h(); };
  o.wall_ms = [] { return 1'700'000'000'000LL; };
  return o;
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
  const int port = free_port();
  web::WebOptions o = local_options(port);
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

// The frames on a raw connection after the answer to its upgrade, each as
// its first byte and payload; what is not yet a whole frame stays in bytes.
struct Frame {
  int first = 0;
  std::string payload;
};
std::vector<Frame> take_any_frames(std::string& bytes, bool& past_head) {
  std::vector<Frame> frames;
  if (!past_head) {
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return frames;
    bytes.erase(0, end + 4);
    past_head = true;
  }
  while (bytes.size() >= 2) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t head = 2;
    std::uint64_t n = b(1) & 0x7f;
    if (n == 126) head = 4;
    if (n == 127) head = 10;
    if (bytes.size() < head) break;
    if (head > 2) {
      n = 0;
      for (std::size_t i = 2; i < head; ++i) n = (n << 8) | b(i);
    }
    if (bytes.size() < head + n) break;
    frames.push_back({b(0), bytes.substr(head, n)});
    bytes.erase(0, head + n);
  }
  return frames;
}

// The texts of the frames a server sent on a raw connection, after its
// answer to the upgrade; what is not yet a whole frame stays in bytes.
std::vector<std::string> take_frames(std::string& bytes, bool& past_head) {
  std::vector<std::string> texts;
  for (Frame& f : take_any_frames(bytes, past_head)) {
    EXPECT_EQ(f.first, 0x81) << "whole text messages only";
    texts.push_back(std::move(f.payload));
  }
  return texts;
}

// Every page gets the same bytes, made once per snapshot: exactly the
// message of that snapshot, between which Qt's own frames (the answer to a
// ping) still fit. A page that fell behind and reads again gets the latest
// snapshot with every point it missed, so that no point is lost to it.
TEST(WebServer, EveryPageGetsEachMessageWholeAndOneThatFellBehindAllThePointsItMissed) {
  testing::Rig rig;
  const int port = free_port();
  web::WebOptions o = local_options(port);
  const long long wall = 1'700'000'000'000LL;
  web::WebServer server(rig.c(), o);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  const QString host = "127.0.0.1:" + QString::number(port);

  std::vector<std::string> got[2];
  QWebSocket readers[2];
  int pongs = 0;
  for (int i = 0; i < 2; ++i) {
    QObject::connect(&readers[i], &QWebSocket::textMessageReceived,
                     [&got, i](const QString& m) { got[i].push_back(m.toStdString()); });
    readers[i].open(QUrl("ws://" + host + "/ws"));
  }
  QObject::connect(&readers[0], &QWebSocket::pong, [&] { ++pongs; });
  QTcpSocket slow;
  slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  slow.setReadBufferSize(1024);
  slow.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(turn_until([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
  slow.write("GET /ws HTTP/1.1\r\nHost: " + host.toLatin1() +
             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  ASSERT_TRUE(turn_until([&] { return server.client_count() == 3; }));
  ASSERT_TRUE(turn_until([&] { return got[0].size() == 1 && got[1].size() == 1; }));
  EXPECT_EQ(nlohmann::json::parse(got[0][0])["type"], "history");

  // The server's history, kept beside it: what each snapshot should say.
  web::PageHistory mirror;
  std::vector<std::string> expected;
  Status s;
  s.running = true;
  const auto send = [&](int second, std::size_t news) {
    ++s.sequence;
    char t[16];
    std::snprintf(t, sizeof t, "10:%02d:%02d", second / 60, second % 60);
    s.log_time = t;
    s.rows[0].in_use = true;
    s.rows[0].value_c = 70 + second * 0.01;
    s.news.assign(news, 'x');
    const auto point = mirror.take(s, wall);
    expected.push_back(web::status_message(s, wall, point, mirror.new_stop()));
    server.status_changed(s);
  };
  for (int i = 0; i < 3; ++i) {
    send(i, 10);
    if (i == 1) readers[0].ping("are you there");
    ASSERT_TRUE(turn_until([&] { return got[0].size() == expected.size() + 1; }));
  }
  ASSERT_TRUE(turn_until([&] { return got[1].size() == expected.size() + 1 && pongs == 1; }));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(std::vector<std::string>(got[i].begin() + 1, got[i].end()), expected) << i;

  // Big snapshots, each a new point, until the slow page holds more than the
  // limit unsent; the readers keep up.
  for (int second = 3; second < 83; ++second) {
    send(second, 256 * 1024);
    ASSERT_TRUE(turn_until([&] { return got[1].size() == expected.size() + 1; }, 2000));
  }
  EXPECT_EQ(got[0].size(), expected.size() + 1);
  // Then it reads everything, and the server sends it what it missed.
  slow.setReadBufferSize(0);
  std::string bytes;
  bool past_head = false;
  std::vector<std::string> slow_got;
  const auto read_slow = [&] {
    bytes += slow.readAll().toStdString();
    for (auto& m : take_frames(bytes, past_head)) slow_got.push_back(std::move(m));
  };
  ASSERT_TRUE(turn_until([&] {
    read_slow();
    if (slow_got.size() < 2) return false;
    const auto last = nlohmann::json::parse(slow_got.back());
    return last["type"] == "status" && last.contains("points");
  })) << slow_got.size()
      << " messages";
  ASSERT_GE(slow_got.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(slow_got[0])["type"], "history");
  // The points it had one by one and those the catch-up brought: all of them, once.
  std::vector<double> seen;
  for (std::size_t i = 1; i < slow_got.size(); ++i) {
    const auto m = nlohmann::json::parse(slow_got[i]);
    ASSERT_EQ(m["type"], "status");
    if (!m["point"].is_null()) seen.push_back(m["point"][1]);
    for (const auto& p : m.value("points", nlohmann::json::array())) seen.push_back(p[1]);
    if (i + 1 < slow_got.size()) {
      EXPECT_EQ(slow_got[i], expected[i - 1]) << "as the others got it";
    }
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_DOUBLE_EQ(seen[i], 70 + i * 0.01) << i;
  EXPECT_LT(slow_got.size(), expected.size() + 1) << "it was sent less while behind";
  EXPECT_EQ(server.client_count(), 3u);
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

// A raw connection's upgrade with the given version, and what it sends right
// behind the request.
struct RawPage {
  RawPage(int port, const char* version, const std::string& then = {}) {
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    s.write("GET /ws HTTP/1.1\r\nHost: " + host +
            "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: " +
            version + "\r\n\r\n" + QByteArray::fromStdString(then));
  }
  // Reads until the connection ends; the answer's head and the opcodes of
  // the frames after it, with a close frame's code.
  bool read_to_end() {
    const bool ended = turn_until([&] {
      got += s.readAll().toStdString();
      return s.state() == QAbstractSocket::UnconnectedState;
    });
    got += s.readAll().toStdString();
    const auto end = got.find("\r\n\r\n");
    if (end == std::string::npos) return ended;
    head = got.substr(0, end);
    std::string rest = got.substr(end + 4);
    while (rest.size() >= 2) {
      const auto b = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
      std::size_t h = 2;
      std::uint64_t n = b(1) & 0x7f;
      if (n == 126) h = 4;
      if (n == 127) h = 10;
      if (h > 2) {
        n = 0;
        for (std::size_t i = 2; i < h && i < rest.size(); ++i) n = (n << 8) | b(i);
      }
      if (rest.size() < h + n) break;
      opcodes.push_back(b(0) & 0x0f);
      if ((b(0) & 0x0f) == 0x8 && n >= 2) close_code = (b(h) << 8) | b(h + 1);
      rest.erase(0, h + n);
    }
    return ended;
  }
  QTcpSocket s;
  std::string got, head;
  std::vector<int> opcodes;
  int close_code = 0;
};

// A masked client frame with the key 0 0 0 0, or unmasked.
std::string frame_from_client(int first_byte, const std::string& payload, bool masked = true) {
  std::string f(1, static_cast<char>(first_byte));
  f += static_cast<char>((masked ? 0x80 : 0) | static_cast<int>(payload.size()));
  if (masked) f.append(4, '\0');
  return f + payload;
}

// The handshake is answered as the protocol asks, a page's close comes back
// with its code and ends the connection, and a page that breaks the
// protocol is closed with the reason.
TEST(WebServer, APagesCloseComesBackABrokenFrameClosesItAndAWrongVersionIsRefused) {
  testing::Rig rig;
  const int port = free_port();
  web::WebOptions o = local_options(port);
  web::WebServer server(rig.c(), o);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  RawPage old(port, "8");
  ASSERT_TRUE(old.read_to_end());
  EXPECT_TRUE(old.head.starts_with("HTTP/1.1 426")) << old.head;
  EXPECT_NE(old.head.find("Sec-WebSocket-Version: 13"), std::string::npos) << old.head;

  RawPage leaving(port, "13", frame_from_client(0x88, "\x03\xe9"));
  ASSERT_TRUE(leaving.read_to_end());
  EXPECT_TRUE(leaving.head.starts_with("HTTP/1.1 101")) << leaving.head;
  EXPECT_NE(leaving.head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
            std::string::npos);
  EXPECT_EQ(leaving.opcodes, (std::vector<int>{0x1, 0x8})) << "the history, then the close";
  EXPECT_EQ(leaving.close_code, 1001);

  RawPage broken(port, "13", frame_from_client(0x89, "p") + frame_from_client(0x81, "x", false));
  ASSERT_TRUE(broken.read_to_end());
  EXPECT_EQ(broken.opcodes, (std::vector<int>{0x1, 0xA, 0x8})) << "history, pong, close";
  EXPECT_EQ(broken.close_code, 1002);
  EXPECT_TRUE(turn_until([&] { return server.client_count() == 0; }));
}

// A raw page that reads all it is sent when the loop turns.
struct ReadingPage {
  explicit ReadingPage(int port) {
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    s.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  }
  void read() {
    bytes += s.readAll().toStdString();
    for (Frame& f : take_any_frames(bytes, past_head)) frames.push_back(std::move(f));
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const Frame& f : frames)
      if (f.first == 0x81) t.push_back(f.payload);
    return t;
  }
  QTcpSocket s;
  std::string bytes;
  bool past_head = false;
  std::vector<Frame> frames;
};

// A message too big for what the kernel holds waits for the page, and
// whatever comes after it goes behind it: the messages of the events that
// come while the page takes it (or, with so much waiting, the catch-up that
// brings their points) and the answer to a ping. Every frame arrives whole, the messages in order,
// every point once, every pong in order.
TEST(WebServer, APageGetsEveryMessageWholeAndInOrderWhileItPingsAndAMessageWaitsForIt) {
  testing::Rig rig;
  const int port = free_port();
  web::WebOptions o = local_options(port);
  web::WebServer server(rig.c(), o);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  ReadingPage page(port);
  ASSERT_TRUE(turn_until([&] {
    page.read();
    return page.frames.size() == 1;
  }));

  const long long wall = 1'700'000'000'000LL;
  web::PageHistory mirror;
  std::vector<std::string> expected;
  Status s;
  s.running = true;
  s.rows[0].in_use = true;
  const auto event = [&](std::size_t news) {
    ++s.sequence;
    s.log_time = "10:00:" + std::to_string(10 + s.sequence);
    s.rows[0].value_c = 70 + static_cast<double>(s.sequence);
    s.news.assign(news, 'x');
    const auto point = mirror.take(s, wall);
    expected.push_back(web::status_message(s, wall, point, mirror.new_stop()));
    server.status_changed(s);
  };
  qint64 largest = 0;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    // More than the kernel holds for a connection: some 4 MB on the
    // server's side, less on the page's.
    event(8 * 1024 * 1024);
    event(100);
    page.s.write(QByteArray::fromStdString(frame_from_client(0x89, "p" + std::to_string(round))));
    int turns = 0;
    ASSERT_TRUE(turn_until([&] {
      // More events while the page takes the big one, its socket draining
      // and filling again.
      if (++turns < 40) event(100);
      page.read();
      largest = std::max(largest, server.largest_queue());
      const auto last = std::find_if(page.frames.rbegin(), page.frames.rend(),
                                     [](const Frame& f) { return f.first == 0x81; });
      if (last == page.frames.rend()) return false;
      const auto m = nlohmann::json::parse(last->payload);
      return m.contains("status") && m["status"]["sequence"] == s.sequence &&
             std::count_if(page.frames.begin(), page.frames.end(),
                           [](const Frame& f) { return f.first == 0x8A; }) == round + 1;
    })) << "round "
        << round << ": " << page.frames.size() << " frames, " << page.bytes.size()
        << " bytes of the next";
  }
  std::vector<std::string> pongs;
  std::vector<double> points;
  std::size_t next = 0;  // the expected message the next status answers to
  for (std::size_t i = 1; i < page.frames.size(); ++i) {
    const Frame& f = page.frames[i];
    ASSERT_TRUE(f.first == 0x81 || f.first == 0x8A) << "whole frames only: " << f.first;
    if (f.first == 0x8A) {
      pongs.push_back(f.payload);
      continue;
    }
    const auto m = nlohmann::json::parse(f.payload);
    ASSERT_EQ(m["type"], "status");
    const int sequence = m["status"]["sequence"];
    ASSERT_GE(sequence, static_cast<int>(next) + 1) << "in order, none twice";
    if (!m.contains("points")) {
      ASSERT_EQ(sequence, static_cast<int>(next) + 1) << "none left out but by a catch-up";
      EXPECT_EQ(f.payload, expected[next]);
    }
    next = static_cast<std::size_t>(sequence);
    if (!m["point"].is_null()) points.push_back(m["point"][1]);
    for (const auto& p : m.value("points", nlohmann::json::array())) points.push_back(p[1]);
  }
  EXPECT_EQ(next, expected.size());
  ASSERT_EQ(points.size(), expected.size()) << "every point once";
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_DOUBLE_EQ(points[i], 71.0 + i) << i;
  ASSERT_EQ(pongs.size(), static_cast<std::size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i)
    EXPECT_EQ(pongs[static_cast<std::size_t>(i)], "p" + std::to_string(i));
  EXPECT_GT(largest, 0) << "messages waited for the page";
}

// Pages that go while events keep coming, each way a page goes: nothing is
// written to a page after its close frame, nothing of a page that went
// reaches the connections that come after it (the system gives them the
// descriptors that were freed), and a page that stays gets every message.
TEST(WebServer,
     PagesThatGoWhileEventsComeGetNothingAfterAndTheConnectionsAfterThemNothingOfTheirs) {
  testing::Rig rig;
  const int port = free_port();
  web::WebOptions o = local_options(port);
  web::WebServer server(rig.c(), o);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ReadingPage stays(port);
  ASSERT_TRUE(turn_until([&] { return server.client_count() == 1; }));

  Status s;
  const auto event = [&] {
    ++s.sequence;
    server.status_changed(s);
    stays.read();
  };
  enum class Goes { WithAClose, AtOnce, Quietly };
  const struct {
    const char* name;
    Goes how;
  } cases[] = {{"it sends a close", Goes::WithAClose},
               {"its connection is reset", Goes::AtOnce},
               {"its connection ends without a close", Goes::Quietly}};
  for (const auto& c : cases) {
    // Within the handshakes a burst may have.
    for (int round = 0; round < 2; ++round) {
      std::vector<std::unique_ptr<ReadingPage>> going;
      for (int i = 0; i < 3; ++i) going.push_back(std::make_unique<ReadingPage>(port));
      ASSERT_TRUE(turn_until([&] {
        event();
        return server.client_count() == 4;
      })) << c.name;
      for (auto& p : going) {
        event();
        p->read();
        if (c.how == Goes::WithAClose)
          p->s.write(QByteArray::fromStdString(frame_from_client(0x88, "\x03\xe8")));
        else if (c.how == Goes::AtOnce)
          p->s.abort();
        else
          p->s.disconnectFromHost();
        event();
      }
      if (c.how == Goes::WithAClose) {
        for (auto& p : going) {
          ASSERT_TRUE(turn_until([&] {
            event();
            p->read();
            return p->s.state() == QAbstractSocket::UnconnectedState;
          })) << c.name;
        }
      }
      // New connections while events come: plain requests, whole answers.
      for (int i = 0; i < 4; ++i) {
        event();
        const Answer a = ask(port, "GET /api/status HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        ASSERT_EQ(a.status, 200) << c.name << ": " << a.head;
        EXPECT_TRUE(nlohmann::json::accept(a.body)) << c.name << ": " << a.body.substr(0, 80);
      }
      if (c.how == Goes::WithAClose) {
        for (auto& p : going) {
          p->read();
          ASSERT_FALSE(p->frames.empty());
          EXPECT_EQ(p->frames.back().first, 0x88) << c.name << ": the close comes last";
          EXPECT_EQ(p->frames.back().payload, "\x03\xe8") << c.name;
          EXPECT_TRUE(p->bytes.empty()) << c.name << ": nothing after the close";
        }
      }
      ASSERT_TRUE(turn_until([&] { return server.client_count() == 1; })) << c.name;
    }
  }
  ASSERT_TRUE(turn_until([&] {
    stays.read();
    return stays.texts().size() == 1 + static_cast<std::size_t>(s.sequence);
  })) << stays.texts().size()
      << " of " << 1 + s.sequence;
  const std::vector<std::string> texts = stays.texts();
  for (std::size_t i = 1; i < texts.size(); ++i)
    EXPECT_EQ(nlohmann::json::parse(texts[i])["status"]["sequence"], static_cast<int>(i))
        << "every message once, in order";
}

// Snapshots handed over while no page is open reach whatever asks next, all
// of them, in order: the status, a page that connects (every point in its
// history), and a page's next message.
TEST(WebServer, SnapshotsHandedOverWithNoPageOpenReachTheStatusAndTheHistory) {
  testing::Rig rig;
  const int port = free_port();
  web::WebOptions o = local_options(port);
  web::WebServer server(rig.c(), o);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  Status s;
  s.running = true;
  s.rows[0].in_use = true;
  const auto hand_over = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ++s.sequence;
      s.log_time = "10:00:" + std::to_string(10 + s.sequence);
      s.rows[0].value_c = 70 + static_cast<double>(s.sequence);
      server.status_changed(s);
    }
  };
  // A few, then many.
  for (const int n : {3, 40}) {
    hand_over(n);
    const Answer a = ask(port, "GET /api/status HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(nlohmann::json::parse(a.body)["sequence"], s.sequence) << n;
  }
  hand_over(5);
  std::vector<std::string> got;
  QWebSocket page;
  QObject::connect(&page, &QWebSocket::textMessageReceived,
                   [&](const QString& m) { got.push_back(m.toStdString()); });
  page.open(QUrl(QString::fromStdString("ws://" + host + "/ws")));
  ASSERT_TRUE(turn_until([&] { return got.size() == 2; }));
  const auto history = nlohmann::json::parse(got[0]);
  ASSERT_EQ(history["points"].size(), 48u) << "a point for every snapshot, none missed";
  EXPECT_EQ(history["points"][47][1], 70 + 48.0);
  EXPECT_EQ(nlohmann::json::parse(got[1])["status"]["sequence"], 48);
  hand_over(1);
  ASSERT_TRUE(turn_until([&] { return got.size() == 3; })) << "an open page wakes the server";
  EXPECT_EQ(nlohmann::json::parse(got[2])["point"][1], 70 + 49.0);
}

// A route added to the table gets the table's checks: a command needs the
// token on loopback too, never from the URL, and the page's own Origin; its
// job runs on the core's thread and its answer comes back after it.
TEST(WebServer, AnAddedCommandRouteHasTheChecksOfTheTableAndRunsOnTheCore) {
  testing::Rig rig;
  const int port = free_port();
  const std::string token(32, 'a');
  web::WebOptions o = local_options(port);
  o.token = token;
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
  const int port = free_port();
  const std::string token(32, 'a');
  web::WebOptions o = local_options(port);
  o.token = token;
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
