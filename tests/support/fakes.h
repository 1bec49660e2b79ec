// Test doubles for the core's seams, and a rig that builds a core on them
// with a virtual clock and a temporary working folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/core.h"
#include "state/errors.h"
#include "tests/support/virtual_clock.h"

namespace fluvert::testing {

// A port writer that records what it carried; it can be set to fail.
class RecordingPortWriter : public PortWriter {
 public:
  explicit RecordingPortWriter(std::string name) : name_(std::move(name)) {}
  bool write(std::uint16_t address, std::uint8_t byte) override {
    ++calls;
    if (!available) return false;
    addresses.push_back(address);
    bytes.push_back(byte);
    return true;
  }
  std::string name() const override { return name_; }
  std::string diagnosis() const override { return why; }
  void rename(std::string name) { name_ = std::move(name); }

  bool available = true;
  std::string why;  // the diagnosis it gives
  int calls = 0;
  std::vector<std::uint16_t> addresses;
  std::vector<std::uint8_t> bytes;

 private:
  std::string name_;
};

class FakeOperator : public Operator {
 public:
  void message(const std::string& text) override {
    messages.push_back(text);
    if (during_message) during_message();
  }
  void keep_on_top() override { ++keep_on_top_calls; }
  void diagnose(const std::string& text) override { diagnoses.push_back(text); }
  bool confirm(const std::string& text) override {
    questions.push_back(text);
    return answer_yes;
  }
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  bool answer_yes = false;
  std::vector<std::string> diagnoses;
  int keep_on_top_calls = 0;
  // Runs while the "modal" box is open, as the event loop would.
  std::function<void()> during_message;
};

class FakeStarter : public ProcessStarter {
 public:
  void start(const std::string& program_path) override {
    started.push_back(program_path);
    if (fail) throw ControlError("Файл не найден: " + program_path);
  }
  std::vector<std::string> started;
  bool fail = false;
};

// Every byte LPT_set handed on, with the virtual time it was handed on at.
// The Rig adds it as the core's first output.
class RecordingTrace : public Output {
 public:
  explicit RecordingTrace(const VirtualClock& clock) : clock_(clock) {}
  std::string output_name() const override { return "trace"; }
  void write(std::uint8_t byte) override { rows.push_back({clock_.now(), byte}); }
  struct Row {
    long long ms;
    int byte;
    friend bool operator==(const Row&, const Row&) = default;
  };
  std::vector<Row> rows;

 private:
  const VirtualClock& clock_;
};

// The events the core notes for the run journal; attach with core.events = &e.
class RecordingEvents : public EventSink {
 public:
  struct Event {
    std::string kind, text;
    friend bool operator==(const Event&, const Event&) = default;
  };
  void event(const std::string& kind, const std::string& text) override {
    events.push_back({kind, text});
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const auto& e : events) k.push_back(e.kind);
    return k;
  }
  std::vector<Event> events;
};

// The pin register as eight characters, pin(0) first: "00100000" is pin(2) high.
inline std::string pin_text(const ControlState& s) {
  std::string t;
  for (const auto& p : s.pin) t += p;
  return t;
}

// A fresh temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The core on fakes: a virtual clock, two recording port writers, a fake
// operator and process starter, the settings file in a temporary folder.
struct Rig {
  explicit Rig(char decimal = '.');
  VirtualClock clock;
  RecordingPortWriter first{"dlportio.dll"};
  RecordingPortWriter second{"inpout32.dll"};
  FakeOperator op;
  FakeStarter starter;
  RecordingTrace trace{clock};
  TempDir dir;
  std::unique_ptr<Core> core;

  Core& c() { return *core; }
  ControlState& s() { return core->s; }
  // The byte the port carries now (the last one a writer took), or -1.
  int port_byte() const;
};

// Reads a whole file as bytes; empty when it does not exist.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace fluvert::testing
