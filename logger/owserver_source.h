// 1-Wire sensors behind an owserver (USB and serial adapters), over its TCP
// protocol: a request is a header of six 32-bit big-endian words (version,
// payload length, message type, flags, expected size, offset) and the path
// with its terminating NUL; the answer has the same header with the return
// value in the third word, after any number of keep-alive headers whose
// payload length is -1. One connection per request, so a server that was
// restarted is simply connected to again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logger/config.h"
#include "logger/source.h"

namespace fluvert::logger {

namespace owserver {
inline constexpr std::uint32_t kRead = 2;
inline constexpr std::uint32_t kDirAll = 7;
// The request as it goes on the wire.
std::string request(std::uint32_t type, const std::string& path, std::uint32_t expected_size);
}  // namespace owserver

class OwserverSource : public Source {
 public:
  OwserverSource(Endpoint server, long long timeout_ms);

  Reading read(const std::string& path, const std::string& json_key, long long period) override;
  std::vector<Found> list(long long timeout_ms) override;

  // One exchange: false with the reason when the server cannot be reached, does not answer in
  // time or returns an error.
  bool exchange(std::uint32_t type, const std::string& path, std::string& payload,
                std::string& why) const;

 private:
  Endpoint server_;
  long long timeout_ms_;
};

}  // namespace fluvert::logger
