#include "sim/tempkeeper_log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace fluvert::sim {

std::string time_stamp(long long seconds_of_day) {
  constexpr long long kDay = 24 * 3600;
  long long s = seconds_of_day % kDay;
  if (s < 0) s += kDay;
  const int parts[3] = {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                        static_cast<int>(s % 60)};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    if (i) out += ':';
    out += static_cast<char>('0' + parts[i] / 10);
    out += static_cast<char>('0' + parts[i] % 10);
  }
  return out;
}

std::string log_line(long long seconds_of_day, const Temperatures& t, unsigned dead_sensors) {
  std::string line = time_stamp(seconds_of_day);
  for (std::size_t i = 0; i < t.size(); ++i) {
    double v = (dead_sensors >> i) & 1u ? 0.0 : t[i];
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, -999.99, 9999.99);  // keeps every reading inside its nine characters
    char buf[16];
    // to_chars does not follow the process locale: the point is always ".".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    const std::string text(buf, r.ptr);
    line += ' ';
    line += std::string(9 - text.size(), ' ') + text;
  }
  line += "\r\n";
  return line;
}

LogAppender::~LogAppender() {
  if (file_) std::fclose(file_);
}

bool LogAppender::append(const std::string& line, std::string& error) {
  if (!file_) {
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) {
      error = "cannot open the log " + path_ + ": " + std::strerror(errno);
      return false;
    }
    // The line collects in the buffer and leaves with the flush, in one write.
    std::setvbuf(file_, nullptr, _IOFBF, 4096);
  }
  const bool ok =
      std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
  if (!ok) {
    error = "cannot write the log " + path_ + ": " + std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;  // opened again for the next line
  }
  return ok;
}

}  // namespace fluvert::sim
