// fluvert-column: the simulated column, in TempKeeper's place. One process
// per state file: a second start takes the run over from the first, which
// saves it and leaves; SIGTERM or SIGINT save the run and end the program.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/column_options.h"
#include "sim/column_process.h"
#include "sim/live_column.h"
#include "sim/state_file.h"

namespace {

using namespace fluvert::sim;

constexpr int kPollMs = 20;
constexpr double kSaveEveryS = 5;

double monotonic_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long long unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void say(const std::string& text) { std::cout << "fluvert-column: " << text << std::endl; }

RunState new_run(const ColumnOptions& o) {
  RunState st;
  st.config = o.config;
  st.model = ColumnModel(o.config).state();
  st.clock_start_s = local_seconds_of_day();
  return st;
}

bool save(const std::string& path, const LiveColumn& column) {
  std::string error;
  if (save_state_file(path, column.run_state(unix_ms()), error)) return true;
  say(error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parse_column_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::cerr << "fluvert-column: " << parsed.error << "\n\n" << column_usage();
    return 2;
  }
  const ColumnOptions& o = parsed.options;
  if (o.help) {
    std::cout << column_usage();
    return 0;
  }
  watch_stop_requests();
  const auto lock = take_run_lock(o.state_path, say);
  if (!lock) return 1;

  RunState state;
  bool resumed = false;
  if (!o.fresh && std::filesystem::exists(o.state_path)) {
    std::string error;
    resumed = load_state_file(o.state_path, state, error);
    if (!resumed) say(error + "; starting a new run");
  }
  if (!resumed) state = new_run(o);
  LiveColumn column(o, state, monotonic_s(), unix_ms());
  if (!o.quiet) column.say = say;
  if (resumed) {
    say("going on with the run in " + o.state_path);
  } else {
    std::ostringstream text;
    text << "new run: " << o.config.volume_l << " l of " << o.config.abv_percent << " % at "
         << o.config.power_w << " W, "
         << (o.config.plumbing == Plumbing::Steam ? "steam" : "liquid") << " take-off, log "
         << o.log_path << ", time x" << o.time_factor;
    say(text.str());
  }

  double next_save = monotonic_s() + kSaveEveryS;
  std::string last_error;
  while (!stop_requested()) {
    const double now = monotonic_s();
    if (!column.poll(now) && column.error() != last_error) say(column.error());
    last_error = column.error();
    if (now >= next_save) {
      save(o.state_path, column);
      next_save = now + kSaveEveryS;
    }
    pause_ms(kPollMs);
  }
  const bool saved = save(o.state_path, column);
  say(saved ? "stopped; the run is kept in " + o.state_path : "stopped");
  stop_served();
  return saved ? 0 : 1;
}
