#include "frontends/mqtt/config.h"

#include <mosquitto.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "frontends/mqtt/texts.h"
#include "settings/ini_file.h"
#include "state/errors.h"

namespace fluvert::mqtt {

namespace {

const char* const kSection = "mqtt";

int parse_port(const std::string& text) {
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
    throw ControlError(kBadPort + text);
  return port;
}

// The broker drops a client it has not heard from for 1.5 keepalives; the
// library takes no less than 5 s.
int parse_keepalive(const std::string& text) {
  int s = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), s);
  if (ec != std::errc() || end != text.data() + text.size() || s < 5 || s > 65535)
    throw ControlError(kBadKeepalive + text);
  return s;
}

bool parse_switch(const std::string& text) {
  if (text == "on" || text == "1" || text == "yes" || text == "true") return true;
  if (text == "off" || text == "0" || text == "no" || text == "false") return false;
  throw ControlError(kBadSwitch + text);
}

// Topics we publish to carry no wildcards; a base topic may not end in "/".
std::string checked_topic(const std::string& topic) {
  if (topic.empty() || topic.back() == '/' ||
      mosquitto_pub_topic_check(topic.c_str()) != MOSQ_ERR_SUCCESS)
    throw ControlError(kBadTopic + topic);
  return topic;
}

// Home Assistant takes node and object ids of these characters only.
std::string checked_device_id(const std::string& id) {
  const bool ok = !id.empty() && std::all_of(id.begin(), id.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '-';
  });
  if (!ok) throw ControlError(kBadDeviceId + id);
  return id;
}

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT.
void apply_broker(Config& c, const std::string& text) {
  std::string host = text, port;
  if (text.starts_with("[")) {
    const auto close = text.find(']');
    if (close == std::string::npos) throw ControlError(kNoHost);
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') throw ControlError(kBadPort + text);
      port = text.substr(close + 2);
    }
  } else if (const auto colon = text.find(':');
             colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) throw ControlError(kNoHost);
  // A note after the value ("host = ha.lan  # the broker") is no comment here.
  if (host.find_first_of(" \t#;") != std::string::npos) throw ControlError(kBadHost + host);
  c.host = host;
  if (!port.empty()) c.port = parse_port(port);
}

// "pin4", "pin4_on", "pin4_off": the pin and which of the three it is.
bool relay_key(const std::string& key, int& pin, std::string& part) {
  if (!key.starts_with("pin") || key.size() < 4) return false;
  const auto under = key.find('_');
  const std::string number =
      key.substr(3, under == std::string::npos ? std::string::npos : under - 3);
  part = under == std::string::npos ? "" : key.substr(under + 1);
  if (part != "" && part != "on" && part != "off") return false;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), pin);
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  if (pin < 2 || pin > 9) throw ControlError(kBadPin + key);
  return true;
}

RelayPin& relay(Config& c, int pin) {
  for (RelayPin& r : c.relays)
    if (r.pin == pin) return r;
  c.relays.push_back(RelayPin{pin, {}, "ON", "OFF"});
  return c.relays.back();
}

std::string beside(const std::filesystem::path& ini, const std::string& name) {
  const std::filesystem::path p(name);
  return p.is_absolute() ? name : (ini.parent_path() / p).string();
}

void apply_ini(Config& c, const IniFile& ini, const std::string& path) {
  std::optional<int> port;
  std::string password_file;
  for (const auto& [key, value] : ini.entries(kSection)) {
    int pin = 0;
    std::string part;
    if (key == "host") {
      apply_broker(c, value);
    } else if (key == "port") {
      port = parse_port(value);
    } else if (key == "tls") {
      c.tls = parse_switch(value);
    } else if (key == "ca_file") {
      c.ca_file = beside(path, value);
    } else if (key == "user") {
      c.user = value;
    } else if (key == "password_file") {
      password_file = beside(path, value);
    } else if (key == "client_id") {
      c.client_id = value;
    } else if (key == "base_topic") {
      c.base_topic = checked_topic(value);
    } else if (key == "discovery_prefix") {
      c.discovery_prefix = checked_topic(value);
    } else if (key == "device_id") {
      c.device_id = checked_device_id(value);
    } else if (key == "keepalive") {
      c.keepalive_s = parse_keepalive(value);
    } else if (relay_key(key, pin, part)) {
      RelayPin& r = relay(c, pin);
      (part.empty() ? r.topic : part == "on" ? r.on : r.off) = value;
    } else {
      throw ControlError(kUnknownKey + key);
    }
  }
  if (port) c.port = *port;
  if (!password_file.empty()) c.password = read_password_file(password_file);
}

// Whether topic is inner or lies below it.
bool within(const std::string& topic, const std::string& inner) {
  return topic == inner || topic.starts_with(inner + "/");
}

// Settings that would put two things on one topic: a relay on our own
// command topic would stop the column with its "ON", discovery under the base
// topic would be read as commands, two pins on one relay would fight.
void check_topics_apart(const Config& c) {
  const std::string& base = c.base();
  if (within(base, c.discovery_prefix) || within(c.discovery_prefix, base))
    throw ControlError(kSharedTopic + std::string("base_topic ") + base + ", discovery_prefix " +
                       c.discovery_prefix);
  for (std::size_t i = 0; i < c.relays.size(); ++i) {
    const RelayPin& r = c.relays[i];
    const std::string pin = "pin" + std::to_string(r.pin);
    if (within(r.topic, base) || within(r.topic, c.discovery_prefix))
      throw ControlError(kSharedTopic + pin + " " + r.topic);
    for (std::size_t k = 0; k < i; ++k)
      if (c.relays[k].topic == r.topic)
        throw ControlError(std::string(kSharedTopic) + "pin" + std::to_string(c.relays[k].pin) +
                           ", " + pin + " " + r.topic);
  }
}

}  // namespace

std::string page_address(const std::string& web_option) {
  const auto colon = web_option.rfind(':');
  if (web_option.empty() || colon == std::string::npos) return {};
  const std::string host = web_option.substr(0, colon);
  if (host.empty() || host == "0.0.0.0" || host == "[::]" || host == "::") return {};
  return "http://" + web_option + "/";
}

std::string Config::broker() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<Config> load_config(const std::string& mqtt_option, const std::string& config_option,
                                  const std::string& default_ini) {
  std::error_code config_ec;
  if (!config_option.empty() && !std::filesystem::is_regular_file(config_option, config_ec))
    throw ControlError(kNoConfigFile + config_option);
  const std::string path = config_option.empty() ? default_ini : config_option;
  const IniFile ini = IniFile::read(path);
  if (mqtt_option.empty() && !ini.has_section(kSection)) return std::nullopt;

  Config c;
  if (ini.get(kSection, "tls").value_or("off") != "off" && parse_switch(*ini.get(kSection, "tls")))
    c.port = 8883;
  apply_ini(c, ini, path);
  if (!mqtt_option.empty()) apply_broker(c, mqtt_option);
  if (c.host.empty()) throw ControlError(kNoHost);
#if defined(FLUVERT_MQTT_WITHOUT_TLS)
  // This build's libmosquitto has no TLS: a TLS broker is refused at the
  // start instead of being tried again and again with "not supported".
  if (c.tls) throw ControlError(kNoTls);
#endif
  std::error_code ec;
  // Named and missing is a mistake also while TLS is off: it would be found
  // only on the day TLS is switched on.
  if (!c.ca_file.empty() && !std::filesystem::is_regular_file(c.ca_file, ec))
    throw ControlError(kNoCaFile + c.ca_file);
  // A pin with payloads but no topic is a mistake, not a relay to leave out.
  for (const RelayPin& r : c.relays) checked_topic(r.topic);
  check_topics_apart(c);
  return c;
}

}  // namespace fluvert::mqtt
