// Shared by the tests of the settings file and of the menus that save it: the
// file a fresh start writes, written out by hand line by line, and a few ways
// to look into a settings file.
#pragma once

#include <string>
#include <vector>

#include "state/core.h"
#include "tests/support/fakes.h"

namespace fluvert::testing {

// The 110 lines a freshly created window stores, without their line breaks.
inline std::vector<std::string> default_settings_lines() {
  std::vector<std::string> l = {" 0 ", "C:\\Program Files\\Temp. Keeper\\Logs\\keeper.log",
                                "C:\\Program Files\\Temp. Keeper\\TempKeeper.exe"};
  for (const char* v : {"False", "False", "True"}) l.push_back(v);  // 4..6
  l.insert(l.end(), 56, "False");                                   // 7..62
  l.insert(l.end(), 5, "55");                                       // 63..67
  for (const char* v : {" 880 ", " 770 ", " 880 ", " 880 ", " 880 "}) l.push_back(v);
  l.push_back("2");    // 73
  l.push_back(" 2 ");  // 74
  for (const char* v : {"True", "False", "False", "False", "False"}) l.push_back(v);
  for (const char* v : {"False", "True", "False", "False", "False"}) l.push_back(v);
  l.insert(l.end(), 10, "False");  // 85..94
  for (const char* v : {"2000", "60", "1000", "1000", "4000"}) l.push_back(v);
  l.push_back(" 990 ");
  l.push_back(" 1 ");
  for (const char* v : {"4", "1", "1000", "60", "10"}) l.push_back(v);
  for (const char* v : {" 1 ", " 1 ", " 1 "}) l.push_back(v);
  l.push_back("5");
  return l;
}

inline std::string crlf_file(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Line k (1-based) of a settings file, without its line break; "<none>" past the end.
inline std::string file_line(const std::string& path, int k) {
  const std::string text = read_file(path);
  std::size_t start = 0;
  for (int i = 1; i < k; ++i) {
    start = text.find("\r\n", start);
    if (start == std::string::npos) return "<none>";
    start += 2;
  }
  const std::size_t end = text.find("\r\n", start);
  if (end == std::string::npos) return "<none>";
  return text.substr(start, end - start);
}

// Writes the default file with some lines replaced: {line, text}.
struct LineEdit {
  int line;
  std::string text;
};
inline void write_settings(const std::string& path, const std::vector<LineEdit>& edits,
                           int keep_lines = 110) {
  auto lines = default_settings_lines();
  for (const auto& e : edits) lines.at(static_cast<std::size_t>(e.line - 1)) = e.text;
  lines.resize(static_cast<std::size_t>(keep_lines));
  write_file(path, crlf_file(lines));
}

}  // namespace fluvert::testing

#include "control/start_button.h"
#include "port/start_stop.h"

namespace fluvert::testing {

// Starts the system on a settings file (the defaults with some lines
// replaced) whose log path names a TempKeeper log holding one sample.
inline void start_running(Rig& rig, std::vector<LineEdit> edits = {}) {
  const std::string log = rig.dir.file("keeper.log");
  write_file(log, "12:00:01     78.50     66.25     25.00     30.10     21.00\r\n");
  edits.push_back({2, log});
  write_settings(rig.c().settings_path, edits);
  Start_sys_button_click(rig.c());
}

inline bool noted(const RecordingEvents& e, const std::string& kind) {
  for (const auto& ev : e.events)
    if (ev.kind == kind) return true;
  return false;
}

}  // namespace fluvert::testing
