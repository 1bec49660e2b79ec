/*
 * Builds a Config in layers: built-in defaults, then the [logger] section, then the command line,
 * so a later layer overwrites an earlier one. load_config collects the options first, because
 * --config decides which file is read, and applies them last. File and options go through the same
 * Settings::set, which hands text to the parsers here and so holds both to the same limits. Bad
 * input leaves as a ControlError from fail, so no half-built Config is returned.
 */
#include "logger/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "logger/w1_source.h"
#include "settings/ini_file.h"
#include "state/errors.h"

namespace fluvert::logger {

namespace {

namespace fs = std::filesystem;

// Both bounds are inclusive. The upper one also caps the timeout setting.
constexpr double kMinPeriodS = 0.1, kMaxPeriodS = 60;
// A calibration offset beyond this is a typing error, not a sensor's drift.
constexpr double kMaxOffsetC = 10;
constexpr double kMaxAgeS = 3600;

// Being noreturn, it lets callers use it as the last word of a branch: code after a failed check
// may rely on the check having held.
[[noreturn]] void fail(const std::string& what, const std::string& why) {
  throw ControlError(what + ": " + why);
}

// The whole text must be the number: "1.5s" stops from_chars before the end and is refused.
// from_chars ignores the locale and takes neither a leading space nor a plus sign. It does accept
// "inf" and "nan", hence the isfinite test.
double number(const std::string& text, const std::string& what) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
    fail(what, "\"" + text + "\" is no number");
  return v;
}

long long seconds_to_ms(const std::string& text, double min_s, double max_s,
                        const std::string& what) {
  const double s = number(text, what);
  if (s < min_s || s > max_s)
    fail(what, text + " s is outside " + log_column_text(min_s) + ".." + log_column_text(max_s));
  return std::llround(s * 1000);
}

// The column number of "column3", "name3", "offset3"; 0 when there is none.
int column_of(const std::string& key, const std::string& prefix) {
  // The key must be the prefix plus exactly one character, so "column" and "column12" both give 0.
  // That 0 counts as false in the else-if chain of Settings::set, which then tries the next
  // prefix.
  if (key.size() != prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0) return 0;
  const char c = key.back();
  return c >= '1' && c <= '0' + kLogColumns ? c - '0' : 0;
}

// "N=VALUE" of --column, --name and --offset.
std::pair<int, std::string> numbered(const std::string& text, const std::string& what) {
  // The equals sign must be the second character, which also guarantees that text[0] exists.
  // "3=-0.3" gives 3 and "-0.3"; further equals signs stay in the value.
  const auto eq = text.find('=');
  if (eq != 1 || text[0] < '1' || text[0] > '0' + kLogColumns)
    fail(what, "\"" + text + "\" is not N=VALUE with N from 1 to 5");
  return {text[0] - '0', text.substr(2)};
}

// An empty path stays empty, because journal_path takes an empty journal to mean the default
// beside the log.
std::string relative_to(const fs::path& folder, const std::string& path) {
  if (path.empty() || fs::path(path).is_absolute()) return path;
  return (folder / path).string();
}

// Writes each setting straight into the Config it refers to, so setting a key twice keeps the
// later value. That Config must outlive it.
class Settings {
 public:
  explicit Settings(Config& c) : c_(c) {}

  // One setting by its name in fluvert.ini; false when it is none.
  bool set(const std::string& key, const std::string& value, const std::string& what) {
    if (key == "log") {
      c_.log = value;
    } else if (key == "journal") {
      c_.journal = value;
    } else if (key == "period") {
      c_.period_ms = seconds_to_ms(value, kMinPeriodS, kMaxPeriodS, what);
    } else if (key == "timeout") {
      // Not compared with the period here, since the period may be set later; read_timeout_ms
      // applies that limit when asked.
      c_.timeout_ms = seconds_to_ms(value, 0.01, kMaxPeriodS, what);
    } else if (key == "w1") {
      c_.w1_dir = value;
    } else if (key == "owserver") {
      c_.owserver = parse_endpoint(value, 4304, what);
    } else if (key == "mqtt") {
      c_.mqtt = parse_endpoint(value, 1883, what);
    } else if (key == "max_age") {
      c_.max_age_ms = seconds_to_ms(value, 0.1, kMaxAgeS, what);
    } else if (int n = column_of(key, "column")) {
      // parse_column returns a column with a blank name and zero offset. The present ones are
      // carried over, so name1 and offset1 survive whether they come before or after column1.
      ColumnConfig parsed = parse_column(value, what);
      auto& col = c_.columns[static_cast<std::size_t>(n - 1)];
      parsed.name = col.name;
      parsed.offset_c = col.offset_c;
      col = parsed;
    } else if (int n = column_of(key, "name")) {
      c_.columns[static_cast<std::size_t>(n - 1)].name = value;
    } else if (int n = column_of(key, "offset")) {
      const double v = number(value, what);
      if (std::fabs(v) > kMaxOffsetC) fail(what, value + " °C is more than any sensor is off");
      c_.columns[static_cast<std::size_t>(n - 1)].offset_c = v;
    } else {
      // Leaves it to the caller to decide what an unknown key means: load_config turns it into an
      // error for the file.
      return false;
    }
    return true;
  }

 private:
  Config& c_;
};

// The options that take a value, with the fluvert.ini key each one sets.
struct ValueOption {
  const char* option;
  const char* key;  // nullptr: numbered (--column N=...)
  // Joined with N to form the key: --offset 3=-0.3 sets offset3. It is null for plain options and
  // for --config, which load_config takes for itself.
  const char* prefix;
};
constexpr ValueOption kValueOptions[] = {
    {"--log", "log", nullptr},       {"--journal", "journal", nullptr},
    {"--period", "period", nullptr}, {"--timeout", "timeout", nullptr},
    {"--w1", "w1", nullptr},         {"--owserver", "owserver", nullptr},
    {"--mqtt", "mqtt", nullptr},     {"--max-age", "max_age", nullptr},
    {"--column", nullptr, "column"}, {"--name", nullptr, "name"},
    {"--offset", nullptr, "offset"}, {"--config", nullptr, nullptr},
};

}  // namespace

long long Config::read_timeout_ms() const {
  // A timeout that was set is held to nine tenths of the period: 5000 ms with a period of 2000 ms
  // becomes 1800. Without one, the default below gives 1500 for a period of 2000 and 800 for a
  // period of 1000.
  if (timeout_ms > 0) return std::min(timeout_ms, period_ms * 9 / 10);
  // A DS18B20 converts in 750 ms at 12 bits; the line waits no longer than
  // most of a period for it.
  return std::min<long long>(1500, period_ms * 8 / 10);
}

// Worked out on demand, so it follows the final log path: /data/keeper.log gives
// /data/fluvert-logger.journal, and a bare keeper.log gives a name in the current folder.
std::string Config::journal_path() const {
  if (!journal.empty()) return journal;
  return (fs::path(log).parent_path() / "fluvert-logger.journal").string();
}

bool Config::uses(SourceKind kind) const {
  return std::any_of(columns.begin(), columns.end(),
                     [kind](const ColumnConfig& c) { return c.source == kind; });
}

// The text after the last colon is the port. A colon with nothing after it is an error, not the
// default port, because number refuses empty text.
Endpoint parse_endpoint(const std::string& text, int default_port, const std::string& what) {
  Endpoint e{text, default_port};
  const auto colon = text.rfind(':');
  if (colon != std::string::npos) {
    e.host = text.substr(0, colon);
    const double port = number(text.substr(colon + 1), what);
    if (port < 1 || port > 65535 || port != std::floor(port))
      fail(what, text.substr(colon + 1) + " is no port");
    e.port = static_cast<int>(port);
  }
  if (e.host.empty() || e.host.find_first_of(" \t/") != std::string::npos)
    fail(what, "\"" + text + "\" is not HOST[:PORT]");
  return e;
}

// Splits at the first colon, so a sensor name may contain more of them. A bare "none" returns the
// default column, which has no source; with this an option can switch off a column that the file
// sets.
ColumnConfig parse_column(const std::string& text, const std::string& what) {
  ColumnConfig c;
  const auto colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  const std::string sensor = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (kind == "none" && colon == std::string::npos) return c;
  if (sensor.empty()) fail(what, "\"" + text + "\" is not SOURCE:SENSOR (w1, owserver, mqtt)");
  if (kind == "w1") {
    // A ROM id names a folder under the bus: nothing else may reach outside it.
    if (!is_w1_rom_id(sensor))
      fail(what, "\"" + sensor + "\" is no 1-Wire ROM id such as 28-0316a2797dff");
    c.source = SourceKind::W1;
    c.sensor = sensor;
  } else if (kind == "owserver") {
    // 28.67C6697351FF becomes /28.67C6697351FF/temperature. A path with a second slash already
    // names what to read and is kept.
    std::string path = sensor[0] == '/' ? sensor : "/" + sensor;
    if (path.find("..") != std::string::npos || path.find_first_of(" \t,") != std::string::npos)
      fail(what, "\"" + sensor + "\" is no owserver path");
    // A device alone is read through its temperature.
    if (path.find('/', 1) == std::string::npos) path += "/temperature";
    c.source = SourceKind::Owserver;
    c.sensor = path;
  } else if (kind == "mqtt") {
    // tele/column/SENSOR#DS18B20-2 splits into the topic and the JSON key DS18B20-2. Wildcards are
    // refused because MqttSource matches incoming topics by equality, and a pattern would equal
    // none of them.
    const auto hash = sensor.find('#');
    c.sensor = sensor.substr(0, hash);
    if (hash != std::string::npos) c.json_key = sensor.substr(hash + 1);
    if (c.sensor.empty() || c.sensor.find('+') != std::string::npos ||
        (hash != std::string::npos && c.json_key.empty()))
      fail(what, "\"" + sensor + "\" is not TOPIC or TOPIC#SENSOR (no wildcards)");
    c.source = SourceKind::Mqtt;
  } else {
    fail(what, "\"" + kind + "\" is no source: w1, owserver or mqtt");
  }
  return c;
}

Config load_config(const std::vector<std::string>& args) {
  // The options as pairs, --opt=value and --opt value alike.
  std::vector<std::pair<std::string, std::string>> given;
  std::string config_file;
  Config c;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    if (a == "--list")
      c.list = true;
    else if (a == "--help" || a == "-h")
      c.help = true;
    else if (a == "--version")
      c.version = true;
    else {
      // Cut at the first equals sign, so --column=1=w1:28-0316a2797dff leaves
      // "1=w1:28-0316a2797dff" as the value for numbered to split.
      const auto eq = a.find('=');
      const std::string name = a.substr(0, eq);
      const auto known = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                      [&](const ValueOption& o) { return name == o.option; });
      if (known == std::end(kValueOptions)) fail(a, "unknown option (see --help)");
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else {
        if (i + 1 >= args.size()) fail(a, "needs a value");
        // Advancing i consumes the value, so the loop does not take it for an option; a value may
        // therefore begin with a dash.
        value = args[++i];
      }
      if (name == "--config")
        config_file = value;
      else
        given.emplace_back(name, value);
    }
  }
  // Leaves before any file is read, so help and version work even when fluvert.ini is wrong.
  // Values in the options are not checked by then either.
  if (c.help || c.version) return c;

  Settings settings(c);
  // A file that was asked for must exist; the default one may be absent, and then the built-in
  // values stand.
  const bool explicit_file = !config_file.empty();
  if (!explicit_file) config_file = "fluvert.ini";
  if (explicit_file && !fs::is_regular_file(config_file)) fail(config_file, "no such file");
  if (fs::is_regular_file(config_file)) {
    const IniFile ini = IniFile::read(config_file);
    if (ini.has_section("logger")) {
      for (const auto& [key, value] : ini.entries("logger"))
        if (!settings.set(key, value, config_file + ": [logger] " + key))
          fail(config_file + ": [logger] " + key, "unknown setting");
      // Must come before the options are applied, or their paths would be moved to this folder
      // too. The default log name moves as well: with --config /etc/fluvert.ini and no log key, it
      // becomes /etc/keeper.log.
      const fs::path folder = fs::path(config_file).parent_path();
      c.log = relative_to(folder, c.log);
      c.journal = relative_to(folder, c.journal);
    }
  }
  for (const auto& option : given) {
    const std::string& name = option.first;
    const std::string& value = option.second;
    // Finds a row each time, since the first loop let no name into given that is not in the table.
    const auto& o = *std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                  [&](const ValueOption& v) { return name == v.option; });
    if (o.key) {
      // The result can be ignored: each key in the table is one that set knows, and a bad value
      // throws.
      settings.set(o.key, value, name);
    } else {
      const auto [n, rest] = numbered(value, name);
      settings.set(std::string(o.prefix) + std::to_string(n), rest, name);
    }
  }
  return c;
}

// The defaults and ranges here are plain text, so a change to Config, the limits or kValueOptions
// has to be repeated here by hand.
std::string usage() {
  return "Usage: fluvert-logger [options]\n"
         "Reads up to five temperature sensors and appends one line per period to the log\n"
         "the controller reads.\n\n"
         "  --config FILE        the [logger] section of FILE (default: fluvert.ini here)\n"
         "  --log FILE           the log to append to (default: keeper.log)\n"
         "  --period SECONDS     time between lines, 0.1 to 60 (default: 2)\n"
         "  --timeout SECONDS    a read not done by then fails (default: 1.5 or less)\n"
         "  --journal FILE       the logger's own journal (default: beside the log)\n"
         "  --column N=SOURCE:SENSOR   column N (1-5) from w1:ROM-ID, owserver:PATH,\n"
         "                       mqtt:TOPIC or mqtt:TOPIC#SENSOR (Tasmota JSON)\n"
         "  --name N=TEXT        a name for column N in messages and the journal\n"
         "  --offset N=DEGREES   calibration offset added to column N\n"
         "  --w1 FOLDER          the 1-Wire bus folder (default: /sys/bus/w1/devices)\n"
         "  --owserver HOST[:PORT]  an owserver (default: 127.0.0.1:4304)\n"
         "  --mqtt HOST[:PORT]   the MQTT broker (default: 127.0.0.1:1883)\n"
         "  --max-age SECONDS    an MQTT value older than this has failed (default: 60)\n"
         "  --list               print every sensor each source shows, with its reading\n"
         "  --version            print the version\n"
         "  --help               print this help\n";
}

}  // namespace fluvert::logger
