#include "log/log_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace fluvert {

std::string log_time_stamp(long long seconds_of_day) {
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

std::string log_column_text(double celsius) {
  double v = std::isfinite(celsius) ? celsius : 0.0;
  v = std::clamp(v, -999.99, 9999.99);
  char buf[16];
  // to_chars does not follow the process locale: the point is always ".".
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

std::string make_log_line(const std::string& time_stamp,
                          const std::array<std::string, kLogColumns>& columns) {
  const auto len = static_cast<std::size_t>(kLogTimeLen);
  std::string line = time_stamp.substr(0, len);
  line.resize(len, ' ');
  for (const std::string& column : columns) {
    const std::string text = column.substr(0, static_cast<std::size_t>(kLogColumnLen));
    line += ' ';
    line += std::string(static_cast<std::size_t>(kLogColumnLen) - text.size(), ' ') + text;
  }
  line += "\r\n";
  return line;
}

}  // namespace fluvert
