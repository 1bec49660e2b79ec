// fluvert-modbus-relay: an eight-relay Modbus TCP board in software. It
// serves coils for Fluvert's Modbus output and writes what the coils carry as
// a port trace ("<milliseconds since start> <byte>" per write), which the
// simulated column follows as it would the parallel port.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/relay_server.h"

namespace {

fluvert::tools::RelayServer* g_server = nullptr;

void on_signal(int) {
  if (g_server) g_server->stop();
}

const char* const kUsage =
    "Usage: fluvert-modbus-relay [options]\n"
    "  --listen HOST:PORT   where to serve Modbus TCP (default 127.0.0.1:1502;\n"
    "                       port 0: a free one, which the first line names)\n"
    "  --coil N             the coil of pin 2; pins 3..9 follow it (default 0)\n"
    "  --trace FILE         append \"<milliseconds since start> <byte>\" to FILE for\n"
    "                       every write (default: print it)\n"
    "  --silent             take requests and never answer (a hung board)\n"
    "  -h, --help           show this text\n";

bool whole(const std::string& text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || n < lo || n > hi) return false;
  out = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", trace_path;
  int port = 1502, coil = 0;
  bool silent = false;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool valued = a == "--listen" || a == "--coil" || a == "--trace";
    if (valued && i + 1 == args.size()) {
      std::cerr << a << " needs a value\n" << kUsage;
      return 2;
    }
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--silent") {
      silent = true;
    } else if (a == "--trace") {
      trace_path = args[++i];
    } else if (a == "--coil") {
      if (!whole(args[++i], 0, 65536 - 8, coil)) {
        std::cerr << "--coil takes 0 to 65528\n";
        return 2;
      }
    } else if (a == "--listen") {
      const std::string v = args[++i];
      const std::size_t colon = v.rfind(':');
      if (colon == std::string::npos || !whole(v.substr(colon + 1), 0, 65535, port)) {
        std::cerr << "--listen takes HOST:PORT\n";
        return 2;
      }
      host = v.substr(0, colon);
    } else {
      std::cerr << "unknown option '" << a << "'\n" << kUsage;
      return 2;
    }
  }

  std::unique_ptr<fluvert::tools::RelayServer> server;
  try {
    server = fluvert::tools::RelayServer::tcp(host, port, coil);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::ofstream trace;
  if (!trace_path.empty()) {
    trace.open(trace_path, std::ios::out | std::ios::app | std::ios::binary);
    if (!trace) {
      std::cerr << "cannot open " << trace_path << "\n";
      return 1;
    }
  }
  std::ostream& out = trace_path.empty() ? std::cout : trace;
  const auto started = std::chrono::steady_clock::now();
  server->on_write = [&out, started](std::uint8_t byte) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    out << ms << ' ' << static_cast<int>(byte) << '\n' << std::flush;
  };
  server->set_answering(!silent);
  g_server = server.get();
  std::signal(SIGTERM, on_signal);
  // Started in the background of a script, an INT is the script's to
  // forward: the controller must reach the board with its all-off first.
  if (std::signal(SIGINT, on_signal) == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  std::cerr << "fluvert-modbus-relay: serving coils " << coil << ".." << coil + 7 << " on " << host
            << ":" << server->port() << (silent ? ", answering nothing" : "") << "\n";
  server->serve();
  g_server = nullptr;
  return 0;
}
