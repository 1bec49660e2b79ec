#include "frontends/web/web_config.h"

#include <optional>

#include "settings/ini_file.h"
#include "state/errors.h"

namespace fluvert::web {

namespace {

bool yes_or_no(const IniFile& ini, const std::string& key, const std::string& path) {
  const std::optional<std::string> v = ini.get("web", key);
  if (!v) return false;
  if (*v == "yes" || *v == "true" || *v == "on" || *v == "1") return true;
  if (*v == "no" || *v == "false" || *v == "off" || *v == "0") return false;
  throw ControlError(path + ": [web] " + key + " = " + *v + ": use yes or no");
}

}  // namespace

WebConfig web_config(const std::string& address, bool require_token, bool control,
                     const std::string& ini_path) {
  const IniFile ini = IniFile::read(ini_path);
  WebConfig w;
  w.address = address.empty() ? ini.get("web", "address").value_or("") : address;
  // A yes on either side holds: the command line cannot take back what the
  // file asks for, nor the file what the command line asks for.
  w.require_token = require_token || yes_or_no(ini, "require_token", ini_path);
  w.control = control || yes_or_no(ini, "control", ini_path);
  return w;
}

}  // namespace fluvert::web
