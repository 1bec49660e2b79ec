// Where the phone alerts go and which are sent: the [notify] section of
// fluvert.ini. mytunes.log knows nothing of it.
//
//   [notify]
//   telegram_token_file = bot.token     the bot's token, first line; refused
//                                       when others may read the file
//   telegram_chat = 123456789           the chat the bot writes to
//   telegram_api = https://api.telegram.org
//   ntfy_url = https://ntfy.sh          the ntfy server
//   ntfy_topic = fluvert-7f3c9a...      a long random name on a public server
//   ntfy_token_file = ntfy.token        optional: an access token
//   stops = on                          each kind can be turned off
//   countdowns = on
//   logger = on
//   outputs = on                        relay outputs lost and back
//   links = on                          MQTT or the web page failing
//   run_end = on                        the summary at the end of a run
//   status_every = 0                    minutes between status messages, 0: none
//
// Relative file names are taken from the folder of fluvert.ini.
#pragma once

#include <optional>
#include <string>

namespace fluvert::notify {

// The kinds of message, each of which the user can turn off.
struct Kinds {
  bool stops = true;
  bool countdowns = true;
  bool logger = true;
  bool outputs = true;
  bool links = true;
  bool run_end = true;
};

struct Telegram {
  std::string api = "https://api.telegram.org";
  std::string token;  // never shown, never journaled
  std::string chat;
};

struct Ntfy {
  std::string url = "https://ntfy.sh";
  std::string topic;
  std::string token;  // empty: none
};

struct Config {
  std::optional<Telegram> telegram;
  std::optional<Ntfy> ntfy;
  Kinds kinds;
  int status_every_min = 0;
};

// The configuration, or none when there is no [notify] section in ini (a file
// that does not exist has none). Throws a ControlError that names what is
// wrong; a token never appears in it.
std::optional<Config> load_config(const std::string& ini);

// The first line of a token file. Refused when the file may be read by its
// group or by others, and when it holds no token.
std::string read_token_file(const std::string& path);

}  // namespace fluvert::notify
