#include "sim/state_file.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "sim/column_process.h"

namespace fluvert::sim {
namespace {

constexpr const char* kHeader = "fluvert-column state 1";

std::string exact(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
  return std::string(buf, r.ptr);
}

class Writer {
 public:
  void put(const std::string& key, const std::string& value) {
    out_ << key << ' ' << value << '\n';
  }
  void num(const std::string& key, double v) { put(key, exact(v)); }
  void whole(const std::string& key, long long v) { put(key, std::to_string(v)); }
  template <std::size_t N>
  void nums(const std::string& key, const std::array<double, N>& a) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) text += (i ? " " : "") + exact(a[i]);
    put(key, text);
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

class Reader {
 public:
  explicit Reader(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      const auto sp = line.find(' ');
      if (sp != std::string::npos) values_[line.substr(0, sp)] = line.substr(sp + 1);
    }
  }
  bool num(const std::string& key, double& v) {
    const auto it = values_.find(key);
    return it != values_.end() && parse(it->second, v) ? true : fail(key);
  }
  bool whole(const std::string& key, long long& v) {
    const auto it = values_.find(key);
    if (it == values_.end()) return fail(key);
    const auto& s = it->second;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? true : fail(key);
  }
  bool unsigned_whole(const std::string& key, std::uint64_t& v) {
    const auto it = values_.find(key);
    if (it == values_.end()) return fail(key);
    const auto& s = it->second;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? true : fail(key);
  }
  bool word(const std::string& key, std::string& v) {
    const auto it = values_.find(key);
    if (it == values_.end()) return fail(key);
    v = it->second;
    return true;
  }
  template <std::size_t N>
  bool nums(const std::string& key, std::array<double, N>& a) {
    const auto it = values_.find(key);
    if (it == values_.end()) return fail(key);
    std::istringstream in(it->second);
    for (auto& v : a) {
      std::string word;
      if (!(in >> word) || !parse(word, v)) return fail(key);
    }
    std::string extra;
    return in >> extra ? fail(key) : true;
  }
  const std::string& missing() const { return missing_; }
  bool has(const std::string& key) const { return values_.count(key) != 0; }

 private:
  static bool parse(const std::string& s, double& v) {
    const char* p = s.data();
    const char* end = s.data() + s.size();
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const auto r = std::from_chars(p, end, v, std::chars_format::hex);
    if (r.ec != std::errc() || r.ptr != end) return false;
    if (negative) v = -v;
    return true;
  }
  bool fail(const std::string& key) {
    if (missing_.empty()) missing_ = key;
    return false;
  }
  std::map<std::string, std::string> values_;
  std::string missing_;
};

}  // namespace

bool operator==(const RunState& a, const RunState& b) { return encode_state(a) == encode_state(b); }

std::string encode_state(const RunState& st) {
  Writer w;
  const auto& c = st.config;
  const auto& m = st.model;
  w.put("format", kHeader);
  w.num("volume_l", c.volume_l);
  w.num("abv_percent", c.abv_percent);
  w.num("power_w", c.power_w);
  w.put("plumbing", c.plumbing == Plumbing::Steam ? "steam" : "liquid");
  w.put("seed", std::to_string(c.seed));
  w.num("room_c", c.room_c);
  w.num("water_c", c.water_c);
  w.num("pressure_hpa", c.pressure.start_hpa);
  w.num("pressure_end_hpa", c.pressure.end_hpa);
  w.whole("pressure_drift_ms", c.pressure.drift_ms);
  w.whole("clock_start_s", st.clock_start_s);
  w.whole("next_sample_ms", st.next_sample_ms);
  w.whole("freeze_done_ms", st.freeze_done_ms);
  w.whole("saved_unix_ms", st.saved_unix_ms);
  w.whole("now_ms", m.now_ms);
  w.whole("acc_ms", m.acc_ms);
  w.num("acc_heater", m.acc_heater);
  w.num("acc_valve", m.acc_valve);
  w.num("acc_coil", m.acc_coil);
  w.whole("valve_latched", m.valve_latched ? 1 : 0);
  w.num("lift_cm", m.lift_cm);
  w.num("pot_ethanol", m.pot_ethanol);
  w.num("pot_water", m.pot_water);
  w.num("pot_c", m.pot_c);
  w.nums("x", m.x);
  w.nums("wall_c", m.wall_c);
  w.num("jacket_c", m.jacket_c);
  w.num("cooler_c", m.cooler_c);
  w.nums("sensor_c", m.sensor_c);
  w.num("product_ethanol", m.product_ethanol);
  w.num("product_water", m.product_water);
  w.num("boilup", m.boilup);
  w.num("heater_j", m.heater_j);
  w.put("rng", std::to_string(m.rng));
  w.put("end", "1");
  return w.text();
}

bool decode_state(const std::string& text, RunState& state, std::string& error) {
  if (text.rfind(std::string("format ") + kHeader + "\n", 0) != 0) {
    error = "not a state file of this simulator";
    return false;
  }
  Reader r(text);
  RunState st;
  auto& c = st.config;
  auto& m = st.model;
  long long valve = 0, end = 0;
  std::string plumbing;
  const bool ok = r.num("volume_l", c.volume_l) && r.num("abv_percent", c.abv_percent) &&
                  r.num("power_w", c.power_w) && r.word("plumbing", plumbing) &&
                  r.unsigned_whole("seed", c.seed) && r.num("room_c", c.room_c) &&
                  r.num("water_c", c.water_c) && r.whole("clock_start_s", st.clock_start_s) &&
                  r.whole("next_sample_ms", st.next_sample_ms) &&
                  r.whole("freeze_done_ms", st.freeze_done_ms) &&
                  r.whole("saved_unix_ms", st.saved_unix_ms) && r.whole("now_ms", m.now_ms) &&
                  r.whole("acc_ms", m.acc_ms) && r.num("acc_heater", m.acc_heater) &&
                  r.num("acc_valve", m.acc_valve) && r.num("acc_coil", m.acc_coil) &&
                  r.whole("valve_latched", valve) && r.num("lift_cm", m.lift_cm) &&
                  r.num("pot_ethanol", m.pot_ethanol) && r.num("pot_water", m.pot_water) &&
                  r.num("pot_c", m.pot_c) && r.nums("x", m.x) && r.nums("wall_c", m.wall_c) &&
                  r.num("jacket_c", m.jacket_c) && r.num("cooler_c", m.cooler_c) &&
                  r.nums("sensor_c", m.sensor_c) && r.num("product_ethanol", m.product_ethanol) &&
                  r.num("product_water", m.product_water) && r.num("boilup", m.boilup) &&
                  r.num("heater_j", m.heater_j) && r.unsigned_whole("rng", m.rng) &&
                  r.whole("end", end);
  // A run kept before the air pressure was simulated ran at normal pressure.
  const bool pressure_ok =
      !r.has("pressure_hpa") || (r.num("pressure_hpa", c.pressure.start_hpa) &&
                                 r.num("pressure_end_hpa", c.pressure.end_hpa) &&
                                 r.whole("pressure_drift_ms", c.pressure.drift_ms));
  if (!ok || !pressure_ok) {
    error = "state file lacks a readable '" + r.missing() + "'";
    return false;
  }
  if (plumbing != "liquid" && plumbing != "steam") {
    error = "state file names no plumbing (liquid or steam)";
    return false;
  }
  c.plumbing = plumbing == "steam" ? Plumbing::Steam : Plumbing::Liquid;
  m.valve_latched = valve != 0;
  state = st;
  return true;
}

bool save_state_file(const std::string& path, const RunState& state, std::string& error) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << encode_state(state);
    out.flush();
    if (!out) {
      error = "cannot write " + tmp;
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (!replace_file(tmp, path)) {
    error = "cannot rename " + tmp + " to " + path;
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool load_state_file(const std::string& path, RunState& state, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!decode_state(text.str(), state, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace fluvert::sim
