// Where the MQTT front end connects and what it publishes: the [mqtt] section
// of fluvert.ini, overridden by --mqtt HOST[:PORT]. mytunes.log knows nothing
// of it.
//
//   [mqtt]
//   host = 127.0.0.1           the broker; --mqtt overrides host and port
//   port = 1883                8883 by default with tls = on
//   tls = off                  on: TLS, with ca_file or the system's CAs
//   ca_file = ca.crt
//   user = fluvert
//   password_file = mqtt.pw    first line; refused when others may read it
//   device_id = fluvert        the column: Home Assistant's unique id of the device,
//                              and the default of the next two
//   client_id = fluvert        the broker's name of the connection
//   base_topic = fluvert
//   discovery_prefix = homeassistant
//   keepalive = 30             seconds
//   pin4 = cmnd/heater/POWER1  a relay that follows connector pin 4
//   pin4_on = ON
//   pin4_off = OFF
//
// (The notes on the right are not part of the file: a comment is a line of
// its own.) Relative file names are taken from the folder of fluvert.ini.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fluvert::mqtt {

// A relay that follows one connector pin (2..9) of the register.
struct RelayPin {
  int pin = 0;
  std::string topic;
  std::string on = "ON";    // Tasmota's POWER<n> and ESPHome's switch command topics take both
  std::string off = "OFF";  // either empty: nothing is sent on that edge
};

struct Config {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string ca_file;  // empty: the system's certificate authorities
  std::string user;
  std::optional<std::string> password;
  // Empty: the device id. Two columns on one broker must have two; a broker
  // throws the older connection off when a second comes with the same id.
  std::string client_id;
  // Empty: the device id, so that two columns publish apart and a stop sent
  // to one does not stop the other.
  std::string base_topic;
  std::string discovery_prefix = "homeassistant";
  std::string device_id = "fluvert";
  int keepalive_s = 30;
  std::vector<RelayPin> relays;
  // Given by the program, not the file: its version, and the address of its
  // web page when it serves one (Home Assistant links the device to it).
  std::string sw_version;
  std::string configuration_url;

  const std::string& client() const { return client_id.empty() ? device_id : client_id; }
  const std::string& base() const { return base_topic.empty() ? device_id : base_topic; }
  std::string state_topic() const { return base() + "/state"; }
  std::string status_topic() const { return base() + "/status"; }
  std::string command_topic() const { return base() + "/command"; }
  // One message per stop, not retained: what an automation fires on.
  std::string event_topic() const { return base() + "/event"; }
  // "host:port" for the operator's messages.
  std::string broker() const;
};

// The configuration, or none when MQTT is off: no --mqtt and no [mqtt]
// section. mqtt_option is --mqtt's value, config_option --mqtt-config's
// (a file that must exist), default_ini the fluvert.ini beside mytunes.log.
// Throws a ControlError that names what is wrong.
std::optional<Config> load_config(const std::string& mqtt_option, const std::string& config_option,
                                  const std::string& default_ini);

// The web page's address for Home Assistant's link to the device, from
// --web's ADDRESS:PORT; empty when there is no page or it listens on every
// address (no one address to give).
std::string page_address(const std::string& web_option);

// The first line of a password file. Refused when the file may be read by
// its group or by others; the text never appears in an error.
std::string read_password_file(const std::string& path);

}  // namespace fluvert::mqtt
