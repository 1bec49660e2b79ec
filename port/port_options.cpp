#include "port/port_options.h"

#include <chrono>
#include <fstream>
#include <utility>

#include "state/errors.h"

#if defined(_WIN32)
#include "port/port_windows.h"
#else
#include "port/port_direct_linux.h"
#include "port/port_ppdev_linux.h"
#endif

namespace fluvert {

namespace {

const std::string kPortOption = "--port";
const std::string kTraceOption = "--port-trace";

ParseResult failed(std::string error) {
  ParseResult r;
  r.ok = false;
  r.error = std::move(error);
  return r;
}

// An option with a value, given as "--name VALUE" or "--name=VALUE". A
// following option is not taken for the value. Returns false when arg is not
// this option; sets error when it is but has no value.
bool valued_option(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                   const char* what, std::string& value, std::string& error) {
  const std::string& arg = args[i];
  if (arg == name) {
    if (i + 1 == args.size() || args[i + 1].empty() || args[i + 1].starts_with("-")) {
      error = name + " needs " + what;
      return true;
    }
    value = args[++i];
    return true;
  }
  if (!arg.starts_with(name + "=")) return false;
  value = arg.substr(name.size() + 1);
  if (value.empty()) error = name + " needs " + what;
  return true;
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& args) {
  ParseResult r;
  CommandLine& o = r.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == kPortOption) {
      return failed("--port needs a value: --port=auto or --port=none");
    } else if (arg.starts_with(kPortOption + "=")) {
      const std::string value = arg.substr(kPortOption.size() + 1);
      if (value == "auto") {
        o.port = CommandLine::Port::Auto;
      } else if (value == "none") {
        o.port = CommandLine::Port::None;
      } else if (value == "missing") {
        o.port = CommandLine::Port::Missing;
      } else {
        return failed("unknown port writer '" + value +
                      "': use --port=auto, --port=none or --port=missing");
      }
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--user-folder") {
      o.user_folder = true;
    } else if (arg == "--web-require-token") {
      o.web_require_token = true;
    } else if (arg == "--web-control") {
      o.web_control = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--notify-test") {
      o.notify_test = true;
    } else if (std::string error, value;
               valued_option(args, i, kTraceOption, "a FILE", o.trace_path, error) ||
               valued_option(args, i, "--mqtt", "HOST[:PORT]", o.mqtt, error) ||
               valued_option(args, i, "--mqtt-config", "a FILE", o.mqtt_config, error) ||
               valued_option(args, i, "--web", "ADDRESS:PORT", o.web, error) ||
               valued_option(args, i, "--output", "KIND:...", value, error)) {
      if (!error.empty()) return failed(error);
      if (!value.empty()) o.outputs.push_back(value);
    } else {
      return failed("unknown option '" + arg + "'");
    }
  }
  return r;
}

std::string usage_text() {
  return "Usage: fluvert [options]\n"
         "Fluvert is a window program: it opens the column controller's window and\n"
         "works in the folder it is started in, where it keeps mytunes.log (the\n"
         "settings), fluvert.ini and the run journal. Started from the desktop menu\n"
         "it works in the folder Fluvert of the user's home (--user-folder).\n"
         "The manual: man fluvert, and the guide in /usr/share/doc/fluvert.\n"
         "\n"
         "  --port=auto          write the parallel port through this computer's port\n"
         "                       writers (the default)\n"
         "  --port=none          touch no port hardware; every write succeeds\n"
         "  --port=missing       act as a computer without a port: every write fails\n"
         "                       and the port's messages are shown\n"
         "  --port-trace FILE    append one line \"<milliseconds since start> <byte>\" to\n"
         "  --port-trace=FILE    FILE for every byte handed to the port\n"
         "  --mqtt HOST[:PORT]   publish the column to the MQTT broker at HOST (port 1883\n"
         "                       unless given), as fluvert.ini's [mqtt] section says\n"
         "  --mqtt-config FILE   take the [mqtt] section from FILE, not fluvert.ini\n"
         "  --output=modbus-rtu:DEVICE[,baud=9600][,unit=1][,coil=0]\n"
         "                       drive a Modbus relay board on a serial line: pins 2..9\n"
         "                       are eight coils from the first coil\n"
         "  --output=modbus-tcp:HOST[:PORT][,unit=1][,coil=0]\n"
         "                       the same over Modbus TCP (port 502 by default)\n"
         "  --output=gpio:CHIP:L2,L3,L4,L5,L6,L7,L8,L9[,active-low]\n"
         "                       drive GPIO lines: one line offset per data pin 2..9,\n"
         "                       '-' for a pin left unmapped\n"
         "                       --output is repeatable; without one, the \"output =\"\n"
         "                       lines of [outputs] in fluvert.ini are used\n"
         "  --web ADDRESS:PORT   serve the web page for a phone on ADDRESS:PORT\n"
         "                       (127.0.0.1:8080 for this computer only, or the\n"
         "                       computer's address in the house network, which\n"
         "                       needs the token the Version menu shows)\n"
         "  --web-require-token  ask for the token on a loopback address as well\n"
         "                       (behind a tunnel or a proxy on this computer)\n"
         "  --web-control        operate the column from the web page (start, stop,\n"
         "                       mode, target, thresholds, valve, rate, tick period);\n"
         "                       every command needs the token, also on loopback\n"
         "                       (or \"control = yes\" in fluvert.ini's [web])\n"
         "  --headless           run without a window and without a display: the\n"
         "                       column, the journal, the outputs, MQTT and the web\n"
         "                       page (\"address =\" in fluvert.ini's [web] when --web\n"
         "                       is not given); messages go to News and standard\n"
         "                       error; TERM or INT ends it with every output off\n"
         "  --notify-test        send one test message to the Telegram chat and the ntfy\n"
         "                       topic of fluvert.ini's [notify] section, say whether\n"
         "                       it arrived, and exit\n"
         "  --user-folder        work in the folder Fluvert of the user's home, made at\n"
         "                       the first start (what the desktop menu entry does)\n"
         "  --version            print the version and exit\n"
         "  -h, --help           show this text\n";
}

PortWriters make_port_writers(CommandLine::Port port) {
  PortWriters w;
  if (port == CommandLine::Port::None) {
    w.first = std::make_unique<NullPortWriter>();
    return w;
  }
  if (port == CommandLine::Port::Missing) {
    w.first = std::make_unique<MissingPortWriter>("ppdev");
    w.second = std::make_unique<MissingPortWriter>("ioperm 0x378");
    return w;
  }
#if defined(_WIN32)
  w.first = std::make_unique<DlPortIoWriter>();
  w.second = std::make_unique<InpOut32Writer>();
#else
  w.first = std::make_unique<PpdevPortWriter>();
  w.second = std::make_unique<DirectPortWriter>();
#endif
  return w;
}

struct FileTrace::Impl {
  std::ofstream out;
  std::function<long long()> now_ms;
  long long start_ms = 0;
};

namespace {

long long steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

FileTrace::FileTrace(const std::string& path) : FileTrace(path, steady_ms) {}

FileTrace::FileTrace(const std::string& path, std::function<long long()> now_ms)
    : impl_(std::make_unique<Impl>()) {
  impl_->out.open(path, std::ios::out | std::ios::app | std::ios::binary);
  if (!impl_->out) throw ControlError("Не удаётся открыть файл трассировки порта: " + path);
  impl_->now_ms = std::move(now_ms);
  impl_->start_ms = impl_->now_ms();
}

FileTrace::~FileTrace() = default;

// A failing trace file (a full disk) is left failing: the trace must never
// keep a byte from reaching the port.
void FileTrace::write(std::uint8_t byte) {
  impl_->out << (impl_->now_ms() - impl_->start_ms) << ' ' << static_cast<int>(byte) << '\n';
  impl_->out.flush();
}

}  // namespace fluvert
