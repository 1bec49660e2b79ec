// The program's command line: which port writers to use and where to trace
// the bytes, and the writers and trace that follow from it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/plugins.h"
#include "state/port_writer.h"
#include "state/seams.h"

namespace fluvert {

struct CommandLine {
  // Missing: as a computer without a port, where every write fails and the
  // port's messages are shown (to see them, and what follows, beforehand).
  enum class Port { Auto, None, Missing };
  Port port = Port::Auto;
  std::string trace_path;  // empty: no trace
  bool help = false;
  bool version = false;
  // The front ends and further outputs, as given; each is checked and
  // understood by the part that serves it.
  std::string mqtt;                  // --mqtt HOST[:PORT]; empty: from fluvert.ini or off
  std::string mqtt_config;           // --mqtt-config FILE; empty: fluvert.ini beside mytunes.log
  std::string web;                   // --web ADDRESS:PORT; empty: no web page
  bool web_require_token = false;    // --web-require-token: the token on loopback too
  bool web_control = false;          // --web-control: the page operates the column
  bool headless = false;             // --headless: no window, no display
  bool notify_test = false;          // --notify-test: one test alert, then exit
  bool user_folder = false;          // --user-folder: work in ~/Fluvert
  std::vector<std::string> outputs;  // --output=KIND:..., repeatable
};

struct ParseResult {
  bool ok = true;
  CommandLine options;
  std::string error;  // set when !ok
};

// Parses the arguments after the program name.
ParseResult parse_command_line(const std::vector<std::string>& args);
// The usage text that --help prints and that follows an error.
std::string usage_text();

struct PortWriters {
  std::unique_ptr<PortWriter> first;
  std::unique_ptr<PortWriter> second;
};
// Auto: the platform's two writers in order; None: one writer that carries
// every write and touches no hardware.
PortWriters make_port_writers(CommandLine::Port port);

// Appends "<milliseconds since start> <byte>" for every byte, flushed at once.
// The first of the core's outputs: it sees every byte LPT_set hands on,
// whether or not a writer carried it.
class FileTrace : public Output {
 public:
  // Throws a ControlError when the file cannot be opened for appending. Times
  // come from the steady clock, counted from the trace's creation.
  explicit FileTrace(const std::string& path);
  // The same with another monotonic clock in milliseconds (a virtual one).
  FileTrace(const std::string& path, std::function<long long()> now_ms);
  ~FileTrace() override;
  std::string output_name() const override { return "Трассировка порта"; }
  void write(std::uint8_t byte) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fluvert
