#include "sim/column_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace fluvert::sim {
namespace {

bool number(const std::string& text, double& v) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
}

std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A number option within its range, or an error naming both.
std::function<bool(const std::string&, std::string&)> bounded(double& target, double low,
                                                              double high, const char* name) {
  return [&target, low, high, name](const std::string& text, std::string& error) {
    double v = 0;
    if (!number(text, v) || v < low || v > high) {
      error = std::string(name) + " takes a number from " + shortest(low) + " to " +
              shortest(high) + ", not '" + text + "'";
      return false;
    }
    target = v;
    return true;
  };
}

}  // namespace

std::string column_usage() {
  return "Usage: fluvert-column [options]\n"
         "A batch rectification column on a heater, simulated, in the place of TempKeeper:\n"
         "it writes TempKeeper's log from the model and follows the controller's pins\n"
         "through the port trace of `fluvert --port=none --port-trace FILE`.\n"
         "\n"
         "  --log FILE          TempKeeper's log to append to (keeper.log)\n"
         "  --trace FILE        the controller's port trace (port.trace)\n"
         "  --settings FILE     settings file with the pin roles (mytunes.log)\n"
         "  --state FILE        where the run is kept for a restart (column.state)\n"
         "  --period S          real seconds between log lines (1)\n"
         "  --time-factor F     simulated seconds per real second (1)\n"
         "  --volume L          litres of mix in the pot (10)\n"
         "  --mix PERCENT       strength of the mix, percent by volume (40)\n"
         "  --power W           heater power (2000)\n"
         "  --takeoff liquid|steam\n"
         "                      the take-off valve draws liquid product (liquid and PWM\n"
         "                      take-off) or lets cooling water into the reflux\n"
         "                      condenser (steam take-off) (liquid)\n"
         "  --seed N            sensor noise (1)\n"
         "  --pressure HPA      air pressure at the start of a new run (1013.25)\n"
         "  --pressure-end HPA  the pressure it drifts to (no drift)\n"
         "  --pressure-hours H  over how many simulated hours it drifts (5)\n"
         "  --pressure-dir DIR  write the pressure to DIR/iio:device0/in_pressure_input\n"
         "                      in kPa, as a Linux IIO barometer does\n"
         "  --fault KIND@T      from simulated time T (seconds, or 90m, 1.5h) on:\n"
         "                      freeze (the log stops; a restart ends it),\n"
         "                      sensor=N (sensor N reads 0), water (the product\n"
         "                      cooler's water fails); may be given several times\n"
         "  --fresh             start a new run even if a state file is there\n"
         "  --quiet             no status lines\n"
         "  --help\n"
         "\n"
         "Log columns: 1 reflux condenser, 2 packing, 3 pot, 4 cooler output, 5 room.\n"
         "Started again while one runs, it takes the run over; stopped with SIGTERM or\n"
         "Ctrl+C it saves the run, and the next start goes on from there.\n";
}

ColumnOptionsResult parse_column_options(const std::vector<std::string>& args) {
  ColumnOptionsResult result;
  ColumnOptions& o = result.options;
  double seed = 1;
  double pressure_end = -1, pressure_hours = 5;
  using Setter = std::function<bool(const std::string&, std::string&)>;
  auto text = [](std::string& target) -> Setter {
    return [&target](const std::string& v, std::string& error) {
      if (v.empty()) {
        error = "a file name may not be empty";
        return false;
      }
      target = v;
      return true;
    };
  };
  const std::map<std::string, Setter> valued = {
      {"--log", text(o.log_path)},
      {"--trace", text(o.trace_path)},
      {"--settings", text(o.settings_path)},
      {"--state", text(o.state_path)},
      {"--period", bounded(o.period_s, 0.1, 3600, "--period")},
      {"--time-factor", bounded(o.time_factor, 0.1, 1000, "--time-factor")},
      {"--volume", bounded(o.config.volume_l, 0.5, 500, "--volume")},
      {"--mix", bounded(o.config.abv_percent, 1, 96, "--mix")},
      {"--power", bounded(o.config.power_w, 100, 20000, "--power")},
      {"--seed", bounded(seed, 0, 4294967295.0, "--seed")},
      {"--pressure", bounded(o.config.pressure.start_hpa, 800, 1100, "--pressure")},
      {"--pressure-end", bounded(pressure_end, 800, 1100, "--pressure-end")},
      {"--pressure-hours", bounded(pressure_hours, 0.01, 1000, "--pressure-hours")},
      {"--pressure-dir", text(o.pressure_dir)},
      {"--takeoff",
       [&o](const std::string& v, std::string& error) {
         if (v != "liquid" && v != "steam") {
           error = "--takeoff is liquid or steam, not '" + v + "'";
           return false;
         }
         o.config.plumbing = v == "steam" ? Plumbing::Steam : Plumbing::Liquid;
         return true;
       }},
      {"--fault",
       [&o](const std::string& v, std::string& error) {
         Fault f;
         if (!parse_fault(v, f, error)) return false;
         o.faults.push_back(f);
         return true;
       }},
  };
  const std::map<std::string, bool*> flags = {
      {"--fresh", &o.fresh}, {"--quiet", &o.quiet}, {"--help", &o.help}, {"-h", &o.help}};

  auto fail = [&result](const std::string& error) {
    result.ok = false;
    result.error = error;
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (const auto f = flags.find(name); f != flags.end()) {
      if (has_value) return fail(name + " takes no value");
      *f->second = true;
      continue;
    }
    const auto v = valued.find(name);
    if (v == valued.end()) return fail("unknown option '" + args[i] + "'");
    if (!has_value) {
      if (i + 1 >= args.size()) return fail(name + " needs a value");
      value = args[++i];
    }
    std::string error;
    if (!v->second(value, error)) return fail(error);
  }
  if (seed != std::floor(seed)) return fail("--seed takes a whole number");
  o.config.seed = static_cast<std::uint64_t>(seed);
  o.config.pressure.end_hpa = o.config.pressure.start_hpa;
  if (pressure_end > 0) {
    o.config.pressure.end_hpa = pressure_end;
    o.config.pressure.drift_ms = std::llround(pressure_hours * 3600 * 1000);
  }
  // TempKeeper's stamps count whole seconds: lines closer than that would
  // repeat a stamp and read as a stalled logger.
  if (o.period_s * o.time_factor < 1) {
    return fail("--period times --time-factor must be at least 1 simulated second");
  }
  return result;
}

}  // namespace fluvert::sim
