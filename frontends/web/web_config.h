// Whether and how the web page is served: the command line first, then the
// [web] section of fluvert.ini, so that a service keeps its command line
// fixed and its owner says in one file what the page may do:
//   [web]
//   address = 0.0.0.0:8080
//   control = yes
//   require_token = no
#pragma once

#include <string>

namespace fluvert::web {

struct WebConfig {
  std::string address;  // empty: no page
  bool require_token = false;
  bool control = false;
};

// Throws a ControlError naming the file and key of a value that is not
// "yes" or "no" (or true/false, on/off, 1/0).
WebConfig web_config(const std::string& address, bool require_token, bool control,
                     const std::string& ini_path);

}  // namespace fluvert::web
