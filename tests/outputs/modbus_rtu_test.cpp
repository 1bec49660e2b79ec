// The Modbus output on a serial line: a pseudo-terminal pair with a libmodbus
// RTU server on one end and the output on the other.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "outputs/modbus_output.h"
#include "outputs/texts.h"
#include "tests/outputs/relay_fixture.h"

namespace fluvert::testing {
namespace {

using outputs::ModbusConfig;
using outputs::ModbusOutput;

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    termios raw{};
    cfmakeraw(&raw);
    ASSERT_EQ(openpty(&board_end_, &pc_end_, device_, &raw, nullptr), 0);
  }
  void TearDown() override {
    ::close(board_end_);
    ::close(pc_end_);
  }
  ModbusConfig config(int unit, int coil) const {
    ModbusConfig s;
    s.rtu = true;
    s.device = device_;
    s.baud = 19200;
    s.unit = unit;
    s.coil = coil;
    return s;
  }

  int board_end_ = -1, pc_end_ = -1;
  char device_[128] = {};
};

TEST_F(SerialLine, TheRegisterArrivesAsCoilsFromTheFirstCoilOfItsUnit) {
  ServedBoard board(tools::RelayServer::rtu(board_end_, 7, 16));
  ModbusOutput out(config(7, 16), {500, 1000, 2000, 600000});
  const std::vector<std::uint8_t> script{0, 1, 3, 2, 0x40, 0xC0, 0};
  for (std::uint8_t b : script) {
    out.write(b);
    ASSERT_TRUE(board.shows(b)) << int(b);
  }
  EXPECT_EQ(board.server->writes(), (std::vector<std::uint8_t>{0, 1, 3, 2, 0x40, 0xC0, 0}));
  EXPECT_TRUE(out.take_messages().empty());
}

TEST_F(SerialLine, AnotherUnitsBoardDoesNotAnswerAndThatIsTold) {
  ServedBoard board(tools::RelayServer::rtu(board_end_, 7));
  ModbusOutput out(config(9, 0), {200, 50, 1000, 600000});
  const auto failed = messages_until(out, outputs::texts::kModbusSilent);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].find(std::string(outputs::texts::kModbusSilent) + device_ + " unit 9 ("), 0u)
      << failed[0];
  EXPECT_TRUE(board.server->writes().empty());
  // It stands, for the strip and the snapshot, while the board stays dead.
  EXPECT_EQ(out.standing_fault(), failed[0]);
  EXPECT_TRUE(out.never_carried());
}

TEST_F(SerialLine, AFrameLostAtTheEndIsSentAgain) {
  ServedBoard board(tools::RelayServer::rtu(board_end_, 1));
  ModbusOutput out(config(1, 0), {100, 50, 2000, 600000});
  out.write(0x41);
  ASSERT_TRUE(board.shows(0x41));
  board.server->drop_next(1);
  EXPECT_EQ(out.all_off_and_close(), "");
  EXPECT_EQ(board.server->writes().back(), 0);
}

// Every reply comes 300 ms after its request, past the 100 ms the output
// waits: each is late, and none may pass for the answer to a later request.
TEST_F(SerialLine, LateRepliesAreNoRecoveries) {
  ServedBoard board(tools::RelayServer::rtu(board_end_, 1));
  board.server->set_reply_delay(300ms);
  ModbusOutput out(config(1, 0), {100, 500, 2000, 600000});
  // An output that took a late reply for an answer stops asking.
  EXPECT_TRUE(
      board.server->wait_until([](const auto&, int requests) { return requests >= 5; }, 5s));
  const auto said = out.take_messages();
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(said[0].starts_with(outputs::texts::kModbusSilent)) << said[0];
  for (const std::string& m : said)
    EXPECT_FALSE(m.starts_with(outputs::texts::kModbusBack)) << "a late reply was taken: " << m;
  EXPECT_NE(out.standing_fault(), "");
  EXPECT_TRUE(out.never_carried());
}

// The frame a board is set to reaches the line: the line's own settings,
// read back from the terminal after the output has opened it. (A
// pseudo-terminal keeps no parity of its own; the stop bits it keeps.)
struct Frame {
  const char* name;
  char parity;
  int stop_bits;
  tcflag_t want;  // of CSTOPB
};

class LineFrame : public SerialLine, public ::testing::WithParamInterface<Frame> {};

TEST_P(LineFrame, IsSetOnTheLine) {
  ServedBoard board(tools::RelayServer::rtu(board_end_, 1));
  ModbusConfig c = config(1, 0);
  c.parity = GetParam().parity;
  c.stop_bits = GetParam().stop_bits;
  ModbusOutput out(c, {200, 50, 2000, 600000});
  ASSERT_TRUE(board.shows(0));
  termios t{};
  ASSERT_EQ(tcgetattr(pc_end_, &t), 0);
  EXPECT_EQ(t.c_cflag & CSTOPB, GetParam().want);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

INSTANTIATE_TEST_SUITE_P(Modbus, LineFrame,
                         ::testing::Values(Frame{"N1", 'N', 1, 0}, Frame{"N2", 'N', 2, CSTOPB},
                                           Frame{"E1", 'E', 1, 0}, Frame{"O2", 'O', 2, CSTOPB}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert::testing
