#include "supervision/command_split.h"

namespace fluvert {

namespace {

bool blank(char ch) { return ch == ' ' || ch == '\t'; }

}  // namespace

bool split_posix_command(const std::string& text, ProgramCommand& out, std::string& error) {
  out = {};
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quote == '\'') {
      if (ch == '\'')
        quote = 0;
      else
        word += ch;
    } else if (quote == '"') {
      if (ch == '"') {
        quote = 0;
      } else if (ch == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
        word += text[++i];
      } else {
        word += ch;
      }
    } else if (blank(ch)) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (ch == '\'' || ch == '"')
        quote = ch;
      else if (ch == '\\' && i + 1 < text.size())
        word += text[++i];
      else
        word += ch;
    }
  }
  if (quote) {
    error = "незакрытая кавычка";
    return false;
  }
  if (in_word) words.push_back(word);
  if (words.empty()) {
    error = "путь не задан";
    return false;
  }
  out.program = words.front();
  out.arguments.assign(words.begin() + 1, words.end());
  return true;
}

ProgramCommand split_windows_command(const std::string& text) {
  ProgramCommand out;
  std::size_t i = 0;
  if (!text.empty() && text[0] == '"') {
    const std::size_t close = text.find('"', 1);
    out.program = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    i = close == std::string::npos ? text.size() : close + 1;
  } else {
    while (i < text.size() && !blank(text[i])) ++i;
    out.program = text.substr(0, i);
  }
  while (i < text.size() && blank(text[i])) ++i;
  out.argument_text = text.substr(i);
  return out;
}

bool program_command(const std::string& text, bool windows,
                     const std::function<bool(const std::string&)>& is_file, ProgramCommand& out,
                     std::string& error) {
  if (!text.empty() && is_file(text)) {
    out = {};
    out.program = text;
    return true;
  }
  if (!windows) return split_posix_command(text, out, error);
  out = split_windows_command(text);
  if (out.program.empty()) {
    error = "путь не задан";
    return false;
  }
  return true;
}

}  // namespace fluvert
