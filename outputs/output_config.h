// What an --output value (or an "output =" line of fluvert.ini) asks for:
//   modbus-rtu:DEVICE[,baud=9600][,parity=N][,stop=1][,unit=1][,coil=0][,timeout=500]
//   modbus-tcp:HOST[:PORT][,unit=1][,coil=0][,timeout=500]
// Most relay boards sold for Modbus RTU talk 8N1, which is the default here;
// a board that keeps to Modbus's own default frame wants parity=E.
//   gpio:CHIP:L2,L3,L4,L5,L6,L7,L8,L9[,active-low]
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fluvert::outputs {

struct ModbusConfig {
  bool rtu = false;
  std::string device;  // RTU: the serial device
  int baud = 9600;     // RTU only
  char parity = 'N';   // RTU only: 'N', 'E' or 'O'
  int stop_bits = 1;   // RTU only: 1 or 2
  std::string host;    // TCP
  int port = 502;      // TCP only
  int unit = 1;
  int coil = 0;  // the coil of pin 2; pins 3..9 follow it
  // A request (or a TCP connect) unanswered this long has failed.
  int timeout_ms = 500;
};

struct GpioConfig {
  std::string chip;
  // The line offset of each data pin 2..9; none for a pin left unmapped.
  std::array<std::optional<unsigned>, 8> lines;
  bool active_low = false;
};

using OutputConfig = std::variant<ModbusConfig, GpioConfig>;

// Throws a ControlError that names the value and what is wrong with it.
OutputConfig parse_output(const std::string& value);

// The outputs to drive: those of the command line when any is given, else
// the "output" entries of the [outputs] section of the ini file.
std::vector<std::string> chosen_outputs(const std::vector<std::string>& command_line,
                                        const std::string& ini_path);

}  // namespace fluvert::outputs
