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
}

}  // namespace
}  // namespace fluvert::testing
