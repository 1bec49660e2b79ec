// The log line as its writers make it is the line its reader takes apart:
// every column comes back as written, at its place, whatever its neighbours.
#include "log/log_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log/log_reader.h"
#include "state/numbers.h"

namespace fluvert {
namespace {

struct ColumnCase {
  const char* name;
  double celsius;
  const char* text;  // as the column holds it
};

TEST(LogLine, EveryColumnReadsBackAsWritten) {
  const ColumnCase cases[] = {
      {"plain", 78.5, "78.50"},
      {"rounded", 66.256, "66.26"},
      {"below zero", -12.3, "-12.30"},
      {"zero", 0, "0.00"},
      {"too hot to fit", 123456, "9999.99"},
      {"too cold to fit", -5000, "-999.99"},
      {"no number", std::numeric_limits<double>::quiet_NaN(), "0.00"},
  };
  for (const auto& c : cases) {
    for (int col = 0; col < kLogColumns; ++col) {
      std::array<std::string, kLogColumns> columns{"1.00", "2.00", "3.00", "4.00", "5.00"};
      columns[static_cast<std::size_t>(col)] = log_column_text(c.celsius);
      const std::string line = make_log_line(log_time_stamp(12 * 3600 + 1), columns);
      ASSERT_EQ(line.size(), 60u) << c.name;
      ASSERT_EQ(line.substr(58), "\r\n") << c.name;
      const LogFields f = split_log_line(line.substr(0, 58));
      EXPECT_EQ(f.time, "12:00:01") << c.name;
      for (int other = 0; other < kLogColumns; ++other) {
        const auto i = static_cast<std::size_t>(other);
        EXPECT_EQ(f.column[i], other == col ? c.text : columns[i]) << c.name << " col " << col;
      }
    }
  }
}

TEST(LogLine, NoReadingIsZeroAndLongTextsKeepToTheirField) {
  const std::string line =
      make_log_line("12:00:02 and more", {kLogNoReading, "1234567890123", "", "7", "-1"});
  EXPECT_EQ(line, "12:00:02         0 123456789                   7        -1\r\n");
  const LogFields f = split_log_line(line.substr(0, line.size() - 2));
  EXPECT_EQ(leading_number(f.column[0]), 0);
  EXPECT_EQ(f.column[2], "");
  EXPECT_EQ(f.column[4], "-1");
  EXPECT_EQ(log_time_stamp(24 * 3600 + 61), "00:01:01");
  EXPECT_EQ(log_time_stamp(-1), "23:59:59");
}

}  // namespace
}  // namespace fluvert
