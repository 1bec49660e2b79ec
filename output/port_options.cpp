// Placeholder: to be built.
#include "output/port_options.h"

namespace fluvert {

ParseResult parse_command_line(const std::vector<std::string>&) { return {}; }
std::string usage_text() { return {}; }
PortWriters make_port_writers(CommandLine::Port) {
  PortWriters w;
  w.first = std::make_unique<NullPortWriter>();
  return w;
}
struct FileTrace::Impl {};
FileTrace::FileTrace(const std::string&) {}
FileTrace::~FileTrace() = default;
void FileTrace::byte_written(std::uint8_t) {}

}  // namespace fluvert
