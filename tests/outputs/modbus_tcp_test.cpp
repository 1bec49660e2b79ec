// The Modbus output against a real libmodbus server over TCP on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include "outputs/modbus_output.h"
#include "outputs/texts.h"
#include "port/lpt.h"
#include "tests/outputs/relay_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/threads.h"

namespace fluvert::testing {
namespace {

using outputs::ModbusConfig;
using outputs::ModbusOutput;
using outputs::ModbusTiming;

ModbusConfig tcp_config(int port) {
  ModbusConfig s;
  s.host = "127.0.0.1";
  s.port = port;
  return s;
}

// Fast retries keep the reconnect tests short; no refresh unless a test
// looks at it, so that every write a board sees is one the test made.
constexpr ModbusTiming kQuick{500, 50, 2000, 600000};

// Sets the register as the switching procedures do and hands it to LPT_set.
void set_register(Rig& rig, std::uint8_t byte) {
  for (int k = 0; k < 8; ++k) rig.s().pin(k) = (byte >> k) & 1 ? "1" : "0";
  LPT_set(rig.c());
}

TEST(ModbusTcp, RegisterBytesArriveAsCoilsInOrderAfterAllOff) {
  auto board = tcp_board();
  ModbusOutput out(tcp_config(board->server->port()), kQuick);
  ASSERT_TRUE(board->shows(0)) << "all off before any register";

  Rig rig;
  rig.c().add_output(&out);
  // Valve open, lift up, both off, run signal, stop pin: one board byte each,
  // each waited for, so every one must arrive as it was.
  const std::vector<std::uint8_t> script{1, 1 | 8, 8, 0, 64, 64 | 4, 255, 0, 129};
  for (std::uint8_t b : script) {
    set_register(rig, b);
    ASSERT_TRUE(board->shows(b)) << int(b);
  }
  std::vector<std::uint8_t> expected{0};
  for (std::uint8_t b : script)
    if (b != expected.back()) expected.push_back(b);  // an unchanged register is not resent
  EXPECT_EQ(board->server->writes(), expected);
  EXPECT_TRUE(out.take_messages().empty());
}

TEST(ModbusTcp, ABurstFasterThanTheBusKeepsItsOrderAndEndsOnTheLastByte) {
  auto board = tcp_board();
  ModbusOutput out(tcp_config(board->server->port()), kQuick);
  std::vector<std::uint8_t> sent{0};
  for (int i = 1; i <= 255; ++i) {
    out.write(static_cast<std::uint8_t>(i));
    sent.push_back(static_cast<std::uint8_t>(i));
  }
  ASSERT_TRUE(board->shows(255));
  EXPECT_TRUE(in_order(board->server->writes(), sent));
}

TEST(ModbusTcp, ABoardThatComesBackGetsTheWholeRegisterAndEachChangeIsToldOnce) {
  auto board = tcp_board();
  const int port = board->server->port();
  ModbusOutput out(tcp_config(port), kQuick);
  std::mutex m;
  std::condition_variable cv;
  int wakes = 0;  // the event thread is woken for each message
  out.set_wake([&] {
    std::lock_guard lock(m);
    ++wakes;
    cv.notify_all();
  });
  out.write(0x21);
  ASSERT_TRUE(board->shows(0x21));

  board.reset();  // the board goes away
  out.write(0x23);
  const auto failed = messages_until(out, outputs::texts::kModbusSilent);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with(std::string(outputs::texts::kModbusSilent) +
                                    "127.0.0.1:" + std::to_string(port) + " unit 1 ("))
      << failed[0];
  out.write(0x63);  // changes while it is away: only the latest matters

  board = tcp_board(port);
  ASSERT_TRUE(board->shows(0x63));
  EXPECT_EQ(board->server->writes(), std::vector<std::uint8_t>{0x63});
  const auto back = messages_until(out, outputs::texts::kModbusBack);
  EXPECT_EQ(back, std::vector<std::string>{std::string(outputs::texts::kModbusBack) +
                                           "127.0.0.1:" + std::to_string(port) + " unit 1"});
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return wakes == 2; })) << wakes;
}

TEST(ModbusTcp, ABoardThatRestartedGetsTheUnchangedRegisterAgain) {
  auto board = tcp_board();
  const int port = board->server->port();
  ModbusOutput out(tcp_config(port), {500, 50, 2000, 100});
  out.write(0x44);
  ASSERT_TRUE(board->shows(0x44));
  board.reset();  // it restarts, its relays off, while the register stays
  board = tcp_board(port);
  ASSERT_TRUE(board->shows(0x44));
  const auto w = board->server->writes();
  EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](std::uint8_t b) { return b == 0x44; }));
}

TEST(ModbusTcp, ABoardThatNeverAnswersHoldsUpNoWrite) {
  auto board = tcp_board();
  board->server->set_answering(false);
  // A long response time: a write that waited for the bus would find the
  // failure already told when it returns.
  ModbusOutput out(tcp_config(board->server->port()), {1500, 50, 2000, 600000});
  ASSERT_TRUE(board->server->wait_until([](const auto&, int requests) { return requests >= 1; },
                                        kDeadline));
  Rig rig;
  rig.c().add_output(&out);
  for (int i = 1; i <= 100; ++i) set_register(rig, static_cast<std::uint8_t>(i));
  EXPECT_TRUE(out.take_messages().empty()) << "a write waited for the unanswered request";
  EXPECT_EQ(rig.port_byte(), 100) << "the parallel port kept its writes";

  const auto failed = messages_until(out, outputs::texts::kModbusSilent);
  ASSERT_EQ(failed.size(), 1u);
  board->server->set_answering(true);
  ASSERT_TRUE(board->shows(100));
  EXPECT_EQ(messages_until(out, outputs::texts::kModbusBack).size(), 1u);
}

TEST(ModbusTcp, AllOffAtTheEndReachesTheBoardAndAnAbsentBoardEndsWithinItsBound) {
  auto board = tcp_board();
  {
    ModbusOutput out(tcp_config(board->server->port()), kQuick);
    out.write(0x5A);
    ASSERT_TRUE(board->shows(0x5A));
    EXPECT_EQ(out.all_off_and_close(), "");
    EXPECT_EQ(board->server->writes().back(), 0);
    out.write(0x11);  // after the end nothing more goes out
  }
  EXPECT_EQ(board->server->writes(), (std::vector<std::uint8_t>{0, 0x5A, 0}));

  const int port = board->server->port();
  board.reset();
  ModbusOutput gone(tcp_config(port), kQuick);
  gone.write(1);
  // Returns, saying so: the test would hang otherwise.
  EXPECT_NE(gone.all_off_and_close(), "");
  EXPECT_FALSE(messages_until(gone, outputs::texts::kModbusSilent).empty());
}

// write() sends on an idle bus itself: the worker wakes once a request, for
// the board's reply, not also for the byte; and a reply that does not come
// is still noticed when its time is up, with no refresh to find it.
TEST(ModbusTcp, TheWorkerWakesForTheRepliesAloneAndStillHearsASilence) {
  auto board = tcp_board();
  const auto before = threads();
  ModbusOutput out(tcp_config(board->server->port()), kQuick);
  const std::string worker = new_thread(before);
  ASSERT_FALSE(worker.empty());
  ASSERT_TRUE(board->shows(0));
  std::this_thread::sleep_for(20ms);

  const long woken_before = woken(worker);
  constexpr int kWrites = 30;
  for (int i = 1; i <= kWrites; ++i) {
    out.write(static_cast<std::uint8_t>(i));
    ASSERT_TRUE(board->shows(static_cast<std::uint8_t>(i)));
    std::this_thread::sleep_for(5ms);  // the reply is in before the next write, mostly
  }
  // A byte handed over costs a wake-up of its own: twice as many.
  EXPECT_LE(woken(worker) - woken_before, kWrites + kWrites / 2)
      << "the worker was handed the bytes";
  std::vector<std::uint8_t> expected(kWrites + 1);
  for (int i = 0; i <= kWrites; ++i) expected[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(board->server->writes(), expected);
  EXPECT_TRUE(out.take_messages().empty());

  board->server->set_answering(false);
  out.write(0x55);
  const auto failed = messages_until(out, outputs::texts::kModbusSilent);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("Connection timed out"), std::string::npos) << failed[0];
  board->server->set_answering(true);
  ASSERT_TRUE(board->shows(0x55));
  EXPECT_EQ(messages_until(out, outputs::texts::kModbusBack).size(), 1u);
}

// As the event thread does: a write, then after each event the messages. The
// reply to a request waits for the next event, which takes it: the worker is
// not woken for it. A board that answers late still gets every byte, the
// last one last, and one that closes its connection is found and served again.
TEST(ModbusTcp, RepliesTakenAtTheNextEventWakeNobodyAndLateOnesStillCarryTheLastByte) {
  auto board = tcp_board();
  const auto before = threads();
  ModbusOutput out(tcp_config(board->server->port()), kQuick);
  const std::string worker = new_thread(before);
  ASSERT_FALSE(worker.empty());
  ASSERT_TRUE(board->shows(0));
  std::this_thread::sleep_for(20ms);

  const long woken_before = woken(worker);
  constexpr int kWrites = 30;
  for (int i = 1; i <= kWrites; ++i) {
    out.write(static_cast<std::uint8_t>(i));
    ASSERT_TRUE(board->shows(static_cast<std::uint8_t>(i)));
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(out.take_messages().empty());
  }
  EXPECT_LE(woken(worker) - woken_before, kWrites / 3) << "the worker woke for the replies";
  std::vector<std::uint8_t> expected(kWrites + 1);
  for (int i = 0; i <= kWrites; ++i) expected[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(board->server->writes(), expected);

  board->server->set_reply_delay(20ms);
  std::vector<std::uint8_t> sent{static_cast<std::uint8_t>(kWrites)};
  for (int i = 1; i <= 20; ++i) {
    const auto b = static_cast<std::uint8_t>(0x40 + i);
    out.write(b);
    sent.push_back(b);
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(out.take_messages().empty());
  }
  ASSERT_TRUE(board->shows(0x54));
  const auto w = board->server->writes();
  EXPECT_TRUE(in_order({w.begin() + kWrites, w.end()}, sent));

  board->server->set_reply_delay(0ms);
  board->server->drop_connections();
  std::this_thread::sleep_for(20ms);
  out.write(0x66);
  ASSERT_TRUE(board->shows(0x66));
}

// The request on the wire, read by a bare socket: byte for byte what
// libmodbus sends for the same raw request (unit 7, coils from 3).
TEST(ModbusTcp, TheRequestOnTheWireIsLibmodbusOwnFrame) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
  ModbusConfig config = tcp_config(ntohs(at.sin_port));
  config.unit = 7;
  config.coil = 3;
  ModbusOutput out(config, {2000, 50, 2000, 600000});
  const int board = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(board, 0);
  const auto request = [board] {
    std::vector<std::uint8_t> got(64);
    pollfd p{board, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return std::vector<std::uint8_t>{};
    got.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::recv(board, got.data(), 64, 0))));
    return got;
  };
  const auto libmodbus_frame = [](std::uint8_t byte) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    modbus_t* ctx = modbus_new_tcp_pi("127.0.0.1", "502");
    modbus_set_socket(ctx, pair[0]);
    const std::uint8_t raw[] = {7, MODBUS_FC_WRITE_MULTIPLE_COILS, 0, 3, 0, 8, 1, byte};
    modbus_send_raw_request(ctx, raw, sizeof raw);
    std::vector<std::uint8_t> got(64);
    got.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pair[1], got.data(), 64))));
    modbus_free(ctx);
    ::close(pair[0]);
    ::close(pair[1]);
    return got;
  };
  EXPECT_EQ(request(), libmodbus_frame(0));
  const std::uint8_t reply[] = {0, 0, 0, 0, 0, 6, 7, MODBUS_FC_WRITE_MULTIPLE_COILS, 0, 3, 0, 8};
  ASSERT_EQ(::send(board, reply, sizeof reply, 0), static_cast<ssize_t>(sizeof reply));
  // Once the all-off is answered, the next byte goes out on its own.
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (out.never_carried() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  out.write(0xA5);
  EXPECT_EQ(request(), libmodbus_frame(0xA5));
  ::close(board);
  ::close(listener);
}

// A fault that meets the all-off at the end, and whether the all-off must
// still reach the board within the exit's time.
struct EndFault {
  const char* name;
  void (*fault)(tools::RelayServer&);
  bool reaches;
};

class AllOffAtTheEnd : public ::testing::TestWithParam<EndFault> {};

TEST_P(AllOffAtTheEnd, IsTriedAgainUntilTheExitsTimeRunsOut) {
  auto board = tcp_board();
  const int port = board->server->port();
  ModbusOutput out(tcp_config(port), {200, 50, 2000, 600000});
  out.write(0x41);  // valve-close and run signal on
  ASSERT_TRUE(board->shows(0x41));
  GetParam().fault(*board->server);
  const auto began = std::chrono::steady_clock::now();
  const std::string left_on = out.all_off_and_close();
  const auto took = std::chrono::steady_clock::now() - began;
  if (GetParam().reaches) {
    EXPECT_EQ(left_on, "");
    EXPECT_EQ(board->server->writes().back(), 0);
  } else {
    EXPECT_TRUE(left_on.starts_with("127.0.0.1:" + std::to_string(port) + " unit 1 (")) << left_on;
    EXPECT_EQ(board->server->writes().back(), 0x41);
    EXPECT_GT(board->server->requests(), 3) << "tried once only";
  }
  // The exit's time and one request that was under way when it ran out.
  EXPECT_LT(took, 2000ms + 200ms + 1500ms);
}

INSTANTIATE_TEST_SUITE_P(
    Modbus, AllOffAtTheEnd,
    ::testing::Values(
        EndFault{"ConnectionClosedByTheBoard", [](tools::RelayServer& s) { s.drop_connections(); },
                 true},
        EndFault{"TwoRequestsLost", [](tools::RelayServer& s) { s.drop_next(2); }, true},
        EndFault{"SilentBoard", [](tools::RelayServer& s) { s.set_answering(false); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert::testing
