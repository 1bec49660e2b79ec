#include "state/errors.h"

namespace fluvert {

std::string capped_message(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  constexpr std::string_view kCut = "…";
  if (max_bytes < kCut.size()) return {};
  std::size_t end = max_bytes - kCut.size();
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + std::string(kCut);
}

}  // namespace fluvert
