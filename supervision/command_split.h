// The text of Path as a program and its arguments, split without a shell:
// nothing in it is expanded, substituted or run, quotes only group.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fluvert {

struct ProgramCommand {
  std::string program;
  // POSIX: the arguments, one by one.
  std::vector<std::string> arguments;
  // Windows: what follows the program, as written; the started program
  // splits its own command line.
  std::string argument_text;
};

// Words apart at spaces and tabs; '...' keeps everything inside as it is,
// "..." too except that \" and \\ stand for " and \, a backslash outside
// quotes keeps the next character as it is. Returns false with a reason for
// the operator when a quote is left open.
bool split_posix_command(const std::string& text, ProgramCommand& out, std::string& error);

// The program as CommandLineToArgvW takes it: from a leading quote to the
// next quote, otherwise up to the first space or tab. The rest, without the
// whitespace that leads it, goes to the program as its command line.
ProgramCommand split_windows_command(const std::string& text);

// Path as the watchdog starts it: a text that names an existing file as a
// whole is that file without arguments (a path with spaces written without
// quotes); any other is split the platform's way. Returns false with a
// reason when it cannot be split.
bool program_command(const std::string& text, bool windows,
                     const std::function<bool(const std::string&)>& is_file, ProgramCommand& out,
                     std::string& error);

}  // namespace fluvert
