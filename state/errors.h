// A run-time error that carries the description the operator reads in News.
// The control tick's one trap catches it; nothing else catches broadly.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fluvert {

// What one message may put into News and into the journal. A message names
// at most a path or two and fits the News box many times over; a text field
// that holds a whole file (a settings line of 256 KB) must not be laid out
// and written again on every tick.
inline constexpr std::size_t kMaxMessageBytes = 1024;

// The text cut to at most max_bytes, "…" marking the cut; a UTF-8 character
// is never split.
std::string capped_message(std::string_view text, std::size_t max_bytes = kMaxMessageBytes);

class ControlError : public std::runtime_error {
 public:
  explicit ControlError(const std::string& description)
      : std::runtime_error(capped_message(description)) {}
};

}  // namespace fluvert
