// The --output values and the [outputs] section of fluvert.ini.
#include "outputs/output_config.h"

#include <gtest/gtest.h>

#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {
namespace {

using namespace outputs;

struct ModbusCase {
  const char* name;
  const char* value;
  ModbusConfig want;
};

ModbusConfig rtu(std::string dev, int baud, int unit, int coil, char parity = 'N', int stop = 1,
                 int timeout_ms = 500) {
  ModbusConfig m;
  m.rtu = true;
  m.device = std::move(dev);
  m.baud = baud;
  m.parity = parity;
  m.stop_bits = stop;
  m.unit = unit;
  m.coil = coil;
  m.timeout_ms = timeout_ms;
  return m;
}
ModbusConfig tcp(std::string host, int port, int unit, int coil, int timeout_ms = 500) {
  ModbusConfig m;
  m.host = std::move(host);
  m.port = port;
  m.unit = unit;
  m.coil = coil;
  m.timeout_ms = timeout_ms;
  return m;
}

class ModbusValues : public ::testing::TestWithParam<ModbusCase> {};

TEST_P(ModbusValues, AreUnderstood) {
  const auto config = parse_output(GetParam().value);
  ASSERT_TRUE(std::holds_alternative<ModbusConfig>(config));
  const auto& got = std::get<ModbusConfig>(config);
  const auto& want = GetParam().want;
  EXPECT_EQ(got.rtu, want.rtu);
  EXPECT_EQ(got.device, want.device);
  EXPECT_EQ(got.baud, want.baud);
  EXPECT_EQ(got.host, want.host);
  EXPECT_EQ(got.port, want.port);
  EXPECT_EQ(got.unit, want.unit);
  EXPECT_EQ(got.coil, want.coil);
  EXPECT_EQ(got.parity, want.parity);
  EXPECT_EQ(got.stop_bits, want.stop_bits);
  EXPECT_EQ(got.timeout_ms, want.timeout_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Output, ModbusValues,
    ::testing::Values(
        ModbusCase{"RtuDefaults", "modbus-rtu:/dev/ttyUSB0", rtu("/dev/ttyUSB0", 9600, 1, 0)},
        ModbusCase{"RtuAll", "modbus-rtu:/dev/ttyUSB0,baud=19200,unit=3,coil=8",
                   rtu("/dev/ttyUSB0", 19200, 3, 8)},
        ModbusCase{"RtuAnyOrder", "modbus-rtu:/dev/ttyS1,coil=16,baud=115200",
                   rtu("/dev/ttyS1", 115200, 1, 16)},
        ModbusCase{"TcpDefaultPort", "modbus-tcp:relay.local", tcp("relay.local", 502, 1, 0)},
        ModbusCase{"TcpPortUnitCoil", "modbus-tcp:192.0.2.50:1502,unit=0,coil=100",
                   tcp("192.0.2.50", 1502, 0, 100)},
        ModbusCase{"TcpGatewayUnit", "modbus-tcp:192.0.2.2,unit=255",
                   tcp("192.0.2.2", 502, 255, 0)},
        ModbusCase{"TcpIpv6", "modbus-tcp:[::1]:1502", tcp("::1", 1502, 1, 0)},
        ModbusCase{"TcpLastCoil", "modbus-tcp:h,coil=65528", tcp("h", 502, 1, 65528)},
        ModbusCase{"RtuModbusDefaultFrame", "modbus-rtu:/dev/ttyS0,parity=E",
                   rtu("/dev/ttyS0", 9600, 1, 0, 'E')},
        ModbusCase{"RtuOddTwoStopsSlow", "modbus-rtu:/dev/ttyS0,parity=O,stop=2,timeout=1500",
                   rtu("/dev/ttyS0", 9600, 1, 0, 'O', 2, 1500)},
        ModbusCase{"TcpTimeout", "modbus-tcp:h,timeout=3000", tcp("h", 502, 1, 0, 3000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpioValues, MapPinsToLinesWithGapsAndActiveLow) {
  const auto config = parse_output("gpio:gpiochip0:17,27,-,22,-,-,5,6,active-low");
  ASSERT_TRUE(std::holds_alternative<GpioConfig>(config));
  const auto& g = std::get<GpioConfig>(config);
  EXPECT_EQ(g.chip, "gpiochip0");
  const std::array<std::optional<unsigned>, 8> lines{17, 27, {}, 22, {}, {}, 5, 6};
  EXPECT_EQ(g.lines, lines);
  EXPECT_TRUE(g.active_low);
  EXPECT_FALSE(std::get<GpioConfig>(parse_output("gpio:1:0,1,2,3,4,5,6,7")).active_low);
}

struct BadCase {
  const char* name;
  const char* value;
  const char* why;  // part of the error
};

class BadValues : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadValues, AreRefusedSayingWhy) {
  try {
    parse_output(GetParam().value);
    FAIL() << "accepted";
  } catch (const ControlError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(std::string("'") + GetParam().value + "'"), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().why), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Output, BadValues,
    ::testing::Values(BadCase{"UnknownKind", "relay:/dev/x", "modbus-rtu, modbus-tcp or gpio"},
                      BadCase{"NoDevice", "modbus-rtu:", "no serial device"},
                      BadCase{"NoHost", "modbus-tcp::502", "no host"},
                      BadCase{"PortZero", "modbus-tcp:h:0", "port"},
                      BadCase{"PortWord", "modbus-tcp:h:modbus", "port"},
                      BadCase{"BaudOnTcp", "modbus-tcp:h,baud=9600", "unknown option"},
                      BadCase{"RtuBroadcast", "modbus-rtu:/dev/ttyUSB0,unit=0", "unit"},
                      BadCase{"UnitTooHigh", "modbus-rtu:/dev/ttyUSB0,unit=248", "unit"},
                      BadCase{"CoilsPastTheEnd", "modbus-tcp:h,coil=65529", "coil"},
                      BadCase{"Twice", "modbus-tcp:h,unit=2,unit=3", "twice"},
                      BadCase{"UnitEmpty", "modbus-tcp:h,unit=", "unit"},
                      BadCase{"UnitSigned", "modbus-tcp:h,unit=+2", "unit"},
                      BadCase{"ParityWord", "modbus-rtu:/dev/x,parity=even", "N, E or O"},
                      BadCase{"ParityLower", "modbus-rtu:/dev/x,parity=e", "N, E or O"},
                      BadCase{"ThreeStops", "modbus-rtu:/dev/x,stop=3", "stop"},
                      BadCase{"ParityOnTcp", "modbus-tcp:h,parity=E", "unknown option"},
                      BadCase{"TimeoutZero", "modbus-tcp:h,timeout=0", "timeout"},
                      BadCase{"TimeoutPastAMinute", "modbus-rtu:/dev/x,timeout=60001", "timeout"},
                      BadCase{"GpioNoLines", "gpio:gpiochip0", "gpio:CHIP:L2"},
                      BadCase{"GpioSevenLines", "gpio:gpiochip0:1,2,3,4,5,6,7", "not 7"},
                      BadCase{"GpioNineLines", "gpio:c:1,2,3,4,5,6,7,8,9", "not 9"},
                      BadCase{"GpioLineTwice", "gpio:c:1,2,3,4,5,6,7,1", "two pins"},
                      BadCase{"GpioNothingMapped", "gpio:c:-,-,-,-,-,-,-,-", "no pin"},
                      BadCase{"GpioBadLine", "gpio:c:1,2,x,4,5,6,7,8", "pin 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChosenOutputs, TheCommandLineWinsOverFluvertIni) {
  TempDir dir;
  const std::string ini = dir.file("fluvert.ini");
  EXPECT_TRUE(chosen_outputs({}, ini).empty()) << "no file, no outputs";
  write_file(ini,
             "[mqtt]\noutput = not-this\n[outputs]\n# the boards\noutput = modbus-tcp:a\n"
             "output = gpio:c:1,-,-,-,-,-,-,-\n");
  EXPECT_EQ(chosen_outputs({}, ini),
            (std::vector<std::string>{"modbus-tcp:a", "gpio:c:1,-,-,-,-,-,-,-"}));
  EXPECT_EQ(chosen_outputs({"modbus-rtu:/dev/x"}, ini),
            std::vector<std::string>{"modbus-rtu:/dev/x"});
}

}  // namespace
}  // namespace fluvert::testing
