#include "sim/tempkeeper_log.h"

namespace fluvert::sim {

std::string log_line(long long seconds_of_day, const Temperatures& t, unsigned dead_sensors) {
  std::array<std::string, kLogColumns> columns;
  for (std::size_t i = 0; i < columns.size() && i < t.size(); ++i)
    columns[i] = log_column_text((dead_sensors >> i) & 1u ? 0.0 : t[i]);
  return make_log_line(time_stamp(seconds_of_day), columns);
}

}  // namespace fluvert::sim
