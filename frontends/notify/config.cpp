/*
 * Turns the [notify] section of the ini file into a Config, or throws a ControlError at the first
 * problem. Small helpers check one kind of value each and return it ready for use. load_config()
 * collects the entries through them into local settings; once all keys are known it checks which
 * need each other, reads the token files and fills in the services to be used.
 */
#include "frontends/notify/config.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "frontends/notify/texts.h"
#include "settings/ini_file.h"
#include "state/errors.h"

namespace fluvert::notify {

namespace {

const char* const kSection = "notify";

// Exact lower-case words only: "On" is an error, not a silent off.
bool parse_switch(const std::string& text) {
  if (text == "on" || text == "1" || text == "yes" || text == "true") return true;
  if (text == "off" || text == "0" || text == "no" || text == "false") return false;
  throw ControlError(kBadSwitch + text);
}

// from_chars skips no blanks and takes no plus sign, and the check on end refuses anything left
// over: "15" gives 15, while "", "15m" and "1441" throw. A full day, 1440, is the most.
int parse_minutes(const std::string& text) {
  int m = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), m);
  if (ec != std::errc() || end != text.data() + text.size() || m < 0 || m > 24 * 60)
    throw ControlError(kBadMinutes + text);
  return m;
}

// A base URL is joined with a path of ours; a trailing "/" would double it.
std::string checked_url(std::string url) {
  if ((!url.starts_with("http://") && !url.starts_with("https://")) ||
      url.find_first_of(" \t\r\n") != std::string::npos)
    throw ControlError(kBadUrl + url);
  while (url.ends_with("/")) url.pop_back();
  return url;
}

// ntfy takes topics of these characters; nothing else may enter its path.
std::string checked_topic(const std::string& topic) {
  const bool ok =
      !topic.empty() && topic.size() <= 64 && std::all_of(topic.begin(), topic.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '-';
      });
  if (!ok) throw ControlError(kBadTopic + topic);
  return topic;
}

// The folder comes from the ini path itself: beside "/etc/fluvert/fluvert.ini" the name
// "bot.token" becomes "/etc/fluvert/bot.token".
std::string beside(const std::filesystem::path& ini, const std::string& name) {
  const std::filesystem::path p(name);
  return p.is_absolute() ? name : (ini.parent_path() / p).string();
}

}  // namespace

std::optional<Config> load_config(const std::string& path) {
  const IniFile ini = IniFile::read(path);
  if (!ini.has_section(kSection)) return std::nullopt;
  Config c;
  Telegram tg;
  Ntfy nt;
  std::string tg_token_file, nt_token_file;
  for (const auto& [key, value] : ini.entries(kSection)) {
    if (key == "telegram_token_file") {
      tg_token_file = beside(path, value);
    } else if (key == "telegram_chat") {
      tg.chat = value;
    } else if (key == "telegram_api") {
      tg.api = checked_url(value);
    } else if (key == "ntfy_url") {
      nt.url = checked_url(value);
    } else if (key == "ntfy_topic") {
      nt.topic = checked_topic(value);
    } else if (key == "ntfy_token_file") {
      nt_token_file = beside(path, value);
    } else if (key == "stops") {
      c.kinds.stops = parse_switch(value);
    } else if (key == "countdowns") {
      c.kinds.countdowns = parse_switch(value);
    } else if (key == "logger") {
      c.kinds.logger = parse_switch(value);
    } else if (key == "outputs") {
      c.kinds.outputs = parse_switch(value);
    } else if (key == "links") {
      c.kinds.links = parse_switch(value);
    } else if (key == "run_end") {
      c.kinds.run_end = parse_switch(value);
    } else if (key == "status_every") {
      c.status_every_min = parse_minutes(value);
    } else {
      // A mistyped key stops the load; skipped, it would leave its default in force unnoticed.
      throw ControlError(kUnknownKey + key);
    }
  }
  // The keys may come in any order, so the pair can only be checked after the loop. It is checked
  // before the token file is read, so a missing chat is reported as that and not as a file error.
  if (!tg_token_file.empty() && tg.chat.empty()) throw ControlError(kNoChat);
  if (tg_token_file.empty() && !tg.chat.empty()) throw ControlError(kNoToken);
  if (!tg_token_file.empty()) {
    tg.token = read_token_file(tg_token_file);
    c.telegram = tg;
  }
  // The topic alone turns ntfy on: the url has a default, and the token file is optional and read
  // only here.
  if (!nt.topic.empty()) {
    if (!nt_token_file.empty()) nt.token = read_token_file(nt_token_file);
    c.ntfy = nt;
  }
  if (!c.telegram && !c.ntfy) throw ControlError(kNothingToSend);
  return c;
}

}  // namespace fluvert::notify
