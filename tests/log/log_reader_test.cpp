#include "log/log_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

// A TempKeeper sample: the time stamp, then five columns of 9 characters,
// each behind a one-character separator.
std::string sample(const std::string& time, const std::string (&columns)[5]) {
  std::string line = time;
  for (const auto& col : columns) line += " " + std::string(9 - col.size(), ' ') + col;
  return line;
}

const std::string kExample =
    sample("12:00:01", {"78.50", "66.25", "25.00", "30.10", "21.00"}) + "\r\n";

struct LastLineCase {
  const char* name;
  std::string content;
  std::string expected;
};

class LastLine : public ::testing::TestWithParam<LastLineCase> {};

TEST_P(LastLine, IsTheLastCompleteLine) {
  testing::TempDir dir;
  const std::string path = dir.file("keeper.log");
  testing::write_file(path, GetParam().content);
  EXPECT_EQ(last_log_line(path), GetParam().expected);
}

const std::string kLong(10000, 'y');
const std::string kFragment(4095, 'z');  // puts the LF below on the edge of the last block

INSTANTIATE_TEST_SUITE_P(
    Logs, LastLine,
    ::testing::Values(
        LastLineCase{"CrLf", "first\r\nsecond\r\n", "second"},
        LastLineCase{"BareLf", "first\nsecond\n", "second"},
        LastLineCase{"HalfWrittenSample", "first\r\nsecond\r\n12:00:0", "second"},
        LastLineCase{"FragmentEndingInCr", "first\r\nsecond\r", "first"},
        LastLineCase{"EmptyLastLine", "first\r\n\r\n", ""},
        LastLineCase{"OnlyAFragment", "12:00:01  78.5", ""}, LastLineCase{"EmptyFile", "", ""},
        LastLineCase{"SingleLine", "only\r\n", "only"},
        LastLineCase{"LineLongerThanABlock", "first\r\n" + kLong + "\r\n", kLong},
        LastLineCase{"LongFragmentAfterTheLastLine", "first\r\nsecond\r\n" + std::string(9000, 'z'),
                     "second"},
        LastLineCase{"CrAndLfInDifferentBlocks", "p\r\n" + kLong + "\r\n" + kFragment, kLong},
        LastLineCase{"OverlongLineIsCut", std::string(70000, 'q') + "\r\n",
                     std::string(64 * 1024, 'q')},
        LastLineCase{"AHugeFirstLineIsNotRead",
                     std::string(2 * kMaxLogSearchBytes, 'x') + "\nlast\r\n", "last"}),
    [](const auto& info) { return std::string(info.param.name); });

// The search for the last line stops kMaxLogSearchBytes before the end: past
// that the file is no log, and reading it is an error naming it. A sparse
// file of 2 GB costs nothing on the disk and shows that nothing before the
// searched tail is read.
TEST(LastLineSearch, IsBoundedAndFailsOnAFileWithoutALineEndNearItsEnd) {
  constexpr long long kSparseBytes = 2LL * 1024 * 1024 * 1024;
  const struct {
    const char* name;
    long long sparse_bytes;  // zero bytes that come first, without a line end
    std::string tail;
    const char* expected;  // nullptr: an error
  } rows[] = {
      {"sparse 2 GB without a line end", kSparseBytes, "", nullptr},
      {"2 MB without a line end", 0, std::string(2 * kMaxLogSearchBytes, 'x'), nullptr},
      {"a last line longer than the tail", 0,
       "first\r\n" + std::string(kMaxLogSearchBytes, 'q') + "\r\n", nullptr},
      {"sparse 2 GB, then samples", kSparseBytes, "\r\n" + kExample + kExample,
       "12:00:01     78.50     66.25     25.00     30.10     21.00"},
      {"a log just within the tail", 0, std::string(kMaxLogSearchBytes - 10, 'x') + "\nlast\n",
       "last"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    const std::string path = dir.file("keeper.log");
    testing::write_file(path, "");
    if (row.sparse_bytes) std::filesystem::resize_file(path, row.sparse_bytes);
    { std::ofstream(path, std::ios::binary | std::ios::app) << row.tail; }
    if (row.expected) {
      EXPECT_EQ(last_log_line(path), row.expected);
      continue;
    }
    try {
      last_log_line(path);
      ADD_FAILURE() << "no error";
    } catch (const ControlError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

// Rows 1 to 4 read from the log, each on its own column.
class Reader : public ::testing::Test {
 protected:
  Reader() {
    s.LogPath(1) = path;
    s.kub(3) = true;
    s.kul(4) = true;
    for (int k = 1; k <= 4; ++k) set_row_enabled(s, k, true);
  }
  void read(const std::string& content) {
    testing::write_file(path, content);
    log_read(rig.c());
  }
  std::string captions() const {
    return s.T(1).text + "|" + s.T(2).text + "|" + s.T(3).text + "|" + s.T(4).text;
  }

  testing::Rig rig;
  ControlState& s = rig.s();
  std::string path = rig.dir.file("keeper.log");
};

TEST_F(Reader, ExampleLineGivesTheFourRolesAndTheTimeStamp) {
  read("header\r\n" + kExample);
  EXPECT_EQ(captions(), "78.50|66.25|25.00|30.10");
  EXPECT_EQ(s.time_log2, "12:00:01");
  EXPECT_FALSE(temperature_read_error(rig.c()));
}

TEST_F(Reader, RoleTakesTheLowestCheckedOfTheFirstFourItems) {
  struct Row {
    const char* name;
    std::initializer_list<int> checked;
    const char* expected;
  };
  const Row rows[] = {{"two checked", {2, 4}, "66.25"},
                      {"none checked", {}, "21.00"},
                      {"only the fifth", {5}, "21.00"},
                      {"fifth and third", {3, 5}, "25.00"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    s.da = Marks<5>{};
    for (int i : row.checked) s.da(i) = true;
    read(kExample);
    EXPECT_EQ(s.T(1).text, row.expected);
  }
}

TEST_F(Reader, ShortLinesYieldWhatIsThere) {
  read("12:00:02     78.50 66\r\n");
  EXPECT_EQ(captions(), "78.50|66||");
  read("12:0\r\n");
  EXPECT_EQ(captions(), "|||");
  EXPECT_EQ(s.time_log2, "12:0");
  EXPECT_TRUE(temperature_read_error(rig.c()));
}

TEST_F(Reader, EmptyLastLineClearsEnabledRowsAndIsAReadError) {
  set_row_enabled(s, 4, false);
  s.T2(4).text = "88";
  read(kExample + "\r\n");
  EXPECT_EQ(captions(), "|||88");
  EXPECT_EQ(s.time_log2, "");
  EXPECT_TRUE(temperature_read_error(rig.c()));
}

TEST_F(Reader, CaptionIsTheColumnUnchangedAndItsValueTheLeadingNumber) {
  read(sample("12:00:03", {"78,5", "-1.5e1x", "0.00", "n/a", "1"}) + "\r\n");
  EXPECT_EQ(captions(), "78,5|-1.5e1x|0.00|n/a");
  EXPECT_EQ(row_value(s, 1), 78);
  EXPECT_EQ(row_value(s, 2), -15);
  EXPECT_EQ(row_value(s, 3), 0);
  EXPECT_EQ(row_value(s, 4), 0);
}

TEST_F(Reader, GreyedRowShowsItsThresholdAndIsNoReadError) {
  set_row_enabled(s, 2, false);
  s.T2(2).text = "77";
  read(sample("12:00:04", {"78.50", "0", "25.00", "30.10", "21.00"}) + "\r\n");
  EXPECT_EQ(captions(), "78.50|77|25.00|30.10");
  EXPECT_FALSE(temperature_read_error(rig.c()));
}

TEST_F(Reader, ReadErrorNeedsAnEnabledRowAtZero) {
  read(kExample);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const std::string kept = s.T(k).text;
    s.T(k).text = "0.0";
    EXPECT_TRUE(temperature_read_error(rig.c()));
    set_row_enabled(s, k, false);
    EXPECT_FALSE(temperature_read_error(rig.c()));
    set_row_enabled(s, k, true);
    s.T(k).text = kept;
  }
}

TEST_F(Reader, UnreadableLogThrowsNamingItAndChangesNothing) {
  read(kExample);
  for (const std::string& bad : {rig.dir.file("missing.log"), rig.dir.path().string()}) {
    SCOPED_TRACE(bad);
    s.LogPath(1) = bad;
    try {
      log_read(rig.c());
      ADD_FAILURE() << "no error";
    } catch (const ControlError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
    EXPECT_EQ(captions(), "78.50|66.25|25.00|30.10");
    EXPECT_EQ(s.time_log2, "12:00:01");
  }
}

// Rows 1 and 2 are green or pink whether in use or not; the tank and cooler
// rows turn pink only above the limit that stops the column (V(3), V(4)),
// not above the coil-cooling threshold V(5); a row in use reading 0 is amber.
TEST(ThresholdColouring, EachRowShowsWhereItStands) {
  enum Look { Normal, Over, Design, ReadError };
  struct Row {
    int row;  // V(1), V(3), V(4) 880, V(2) 770, V(5) 300
    const char* caption;
    bool enabled;
    Look look;
  };
  const Row rows[] = {
      {1, "88.0", true, Normal}, {1, "88.1", true, Over},      {2, "77", true, Normal},
      {2, "77.01", true, Over},  {1, "95", false, Over},       {2, "abc", true, ReadError},
      {2, "0", false, Normal},   {3, "88.0", true, Design},    {3, "88.1", true, Over},
      {3, "95", false, Design},  {3, "0.00", true, ReadError}, {4, "50", true, Design},
      {4, "88.5", true, Over},   {4, "", true, ReadError},
  };
  const std::pair<Rgb, Rgb> colours[] = {{kNormalBack, kNormalFore},
                                         {kOverBack, kOverFore},
                                         {kDesignBack, kDesignFore},
                                         {kReadErrorBack, kReadErrorFore}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.row) + " \"" + row.caption + "\"");
    testing::Rig rig;
    auto& s = rig.s();
    s.V(5).set(300);
    for (int k = 1; k <= 4; ++k) s.T(k).text = "50";
    s.T(row.row).text = row.caption;
    set_row_enabled(s, row.row, row.enabled);
    threshold_colouring(rig.c());
    EXPECT_EQ(s.T(row.row).back, colours[row.look].first);
    EXPECT_EQ(s.T(row.row).fore, colours[row.look].second);
  }
}

}  // namespace
}  // namespace fluvert
