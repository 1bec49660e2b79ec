// What goes over MQTT, as plain messages: the snapshot as JSON, Home
// Assistant's discovery configs and the relay commands for the pins that
// changed. No connection here; the session hands these to the client.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontends/json_text.h"
#include "frontends/mqtt/config.h"
#include "state/status.h"

namespace fluvert::mqtt {

struct Message {
  std::string topic;
  std::string payload;
  int qos = 1;
  bool retain = true;
  friend bool operator==(const Message&, const Message&) = default;
};

inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";
inline constexpr const char* kStopCommand = "STOP";

// The snapshot as one JSON object (bytes that are no UTF-8 become U+FFFD),
// with the device id of the column that sent it unless it is empty.
std::string state_payload(const Status& st, const std::string& device_id = {});

// state_payload for a front end that sends it after every event: written
// straight into its text, without the tree. The same bytes as state_payload.
class StatePayload {
 public:
  std::string operator()(const Status& st, const std::string& device_id = {});

 private:
  // What an event seldom changes: News, the longest text, and the rows,
  // whose numbers cost the most to write (a reading changes once a tick).
  json_text::KeptText news_;
  std::array<json_text::KeptRow, 4> rows_;
  // Each pin's roles, which change only with the settings, as their JSON
  // array.
  struct KeptRoles {
    std::vector<std::string> roles;
    std::string json;
    bool valid = false;
  };
  std::vector<KeptRoles> roles_;
};

// The device id a state payload names; empty for none (or no JSON).
std::string state_device_id(const std::string& payload);

// Which rows are in use, one bit each: discovery changes only with it.
unsigned rows_in_use(const Status& st);

// Every entity of the device "Fluvert": a temperature and its thresholds
// for each row in use, the stop reason, News, running, valve, coil cooling,
// a countdown per stop and the stop button. The entities of a row out of
// use come with an empty payload, which takes them out of Home Assistant.
std::vector<Message> discovery_messages(const Config& c, const Status& st);

// The event of a stop, for Home Assistant's event entity: {"event_type":
// "stop", "reason": "..."}.
Message stop_event(const Config& c, const Status& st);

// The relay commands for the mapped pins whose level differs between before
// and now, in pin order; every mapped pin when there is no before. QoS 1 and
// not retained: a relay that restarts must not switch on from an old message.
// An empty payload sends nothing: a run-signal pin that only says "ON" on
// every tick keeps a relay's own off-timer (Tasmota's PulseTime) from running out.
std::vector<Message> relay_messages(const Config& c, std::optional<std::uint8_t> before,
                                    std::uint8_t now);

}  // namespace fluvert::mqtt
