#include "tests/support/fakes.h"

#include <fstream>
#include <random>
#include <sstream>

#include "control/handlers.h"

namespace fluvert::testing {

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("fluvert-test-" + std::to_string(rd()) + std::to_string(rd()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Rig::Rig(char decimal) {
  Seams seams;
  seams.timers = &clock;
  seams.port_first = &first;
  seams.port_second = &second;
  seams.op = &op;
  seams.starter = &starter;
  seams.fmt.decimal = decimal;
  seams.settings_path = dir.file("mytunes.log");
  core = std::make_unique<Core>(seams);
  bind_handlers(*core);
  core->add_output(&trace);
}

int Rig::port_byte() const {
  const RecordingPortWriter* w = nullptr;
  // The trace knows the order; the writers know which carried it.
  if (!trace.rows.empty()) return trace.rows.back().byte;
  if (!first.bytes.empty()) w = &first;
  if (!w && !second.bytes.empty()) w = &second;
  return w ? w->bytes.back() : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace fluvert::testing
