#include <fstream>
#include <string>

#include "frontends/notify/config.h"
#include "frontends/notify/texts.h"
#include "state/errors.h"

namespace fluvert::notify {

// Windows keeps a user's files to the user by the folder's access list, not
// a mode: the file is only read.
std::string read_token_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (!in || !std::getline(in, text)) throw ControlError(kNoTokenFile + path);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) throw ControlError(kEmptyToken + path);
  return text;
}

}  // namespace fluvert::notify
