#include "settings/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "control/tick.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

namespace fs = std::filesystem;

const char* const kHeader = "time,event,T(1),T(2),T(3),T(4),port,text\r\n";

class JournalRig {
 public:
  JournalRig() : journal(rig.c(), [this] { return now; }) {
    auto& s = rig.s();
    s.T(1).text = "78.50";
    s.T(2).text = "66.25";
    s.T(3).text = "88,5";  // a row out of use shows its threshold, in the locale's form
    s.T(4).text = "";
    rig.c().events = &journal;
  }
  std::string day_text(const char* date) const {
    return testing::read_file((rig.dir.path() / "journal" / (std::string(date) + ".csv")).string());
  }

  testing::Rig rig;
  LocalDateTime now{2024, 5, 1, 12, 0, 1};
  Journal journal;
};

TEST(Journal, AppendsOneLinePerEventBesideTheSettingsFile) {
  JournalRig j;
  j.rig.s().pin(0) = "1";
  j.rig.s().pin(2) = "1";
  j.rig.c().note("logger restart", "C:\\Program Files\\Temp. Keeper\\TempKeeper.exe");
  j.now.second = 3;
  j.rig.c().note("system stop", "Аварийный перегрев\r\nБак, \"бак\"");

  EXPECT_EQ(j.journal.folder(), j.rig.dir.path() / "journal");
  EXPECT_EQ(j.day_text("2024-05-01"),
            std::string(kHeader) +
                "2024-05-01 12:00:01,logger restart,78.50,66.25,\"88,5\",,5,"
                "\"C:\\Program Files\\Temp. Keeper\\TempKeeper.exe\"\r\n"
                "2024-05-01 12:00:03,system stop,78.50,66.25,\"88,5\",,5,"
                "\"Аварийный перегрев Бак, \"\"бак\"\"\"\r\n");

  const auto entries = j.journal.read_day(2024, 5, 1);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].time, (LocalDateTime{2024, 5, 1, 12, 0, 3}));
  EXPECT_EQ(entries[1].kind, "system stop");
  EXPECT_EQ(entries[1].temperatures, (std::array<std::string, 4>{"78.50", "66.25", "88,5", ""}));
  EXPECT_EQ(entries[1].port, 5);
  EXPECT_EQ(entries[1].text, "Аварийный перегрев Бак, \"бак\"");
}

// Each field of a line as a reader needs it: quoted where it would be split
// or trimmed, one line, valid UTF-8, capped.
struct LineCase {
  const char* name;
  std::string kind, reading, text;
  const char* pins;      // pin(0) first
  std::string expected;  // the line after its time
};

TEST(Journal, WritesEachFieldSoAReaderGetsItBack) {
  const std::string long_text(1100, 'a');
  const std::string capped = std::string(1021, 'a') + "…";
  const LineCase cases[] = {
      {"plain", "rate", "78.50", "Отбор", "00000000", "rate,78.50,66.25,\"88,5\",,0,\"Отбор\""},
      {"spaces_at_the_ends", "valve open", " 78.5", "x ", "01010000",
       "valve open,\" 78.5\",66.25,\"88,5\",,10,\"x \""},
      {"quotes_doubled", "a\"b", "7\"8", "\"q\"", "00100110",
       "\"a\"\"b\",\"7\"\"8\",66.25,\"88,5\",,100,\"\"\"q\"\"\""},
      {"comma", "a,b", "1,5", "", "11111111", "\"a,b\",\"1,5\",66.25,\"88,5\",,255,\"\""},
      {"control_characters", "k\tx",
       "7\x01"
       "8",
       "x\ny\rz\r\n", "10000000", "k x,7 8,66.25,\"88,5\",,1,\"x y z \""},
      {"not_utf8", "k",
       "\xFF"
       "78",
       "Кла\xD0", "00000000",
       "k,\xEF\xBF\xBD"
       "78,66.25,\"88,5\",,0,\"Кла\xEF\xBF\xBD\""},
      {"capped", "k", long_text, long_text, "00000000",
       "k," + capped + ",66.25,\"88,5\",,0,\"" + capped + "\""},
      {"delete_character", "k", "7\x7F", "a\x7F", "00000000", "k,\"7 \",66.25,\"88,5\",,0,\"a \""},
  };
  for (const LineCase& line : cases) {
    SCOPED_TRACE(line.name);
    JournalRig j;
    j.rig.s().T(1).text = line.reading;
    for (int k = 0; k <= 7; ++k) j.rig.s().pin(k) = std::string(1, line.pins[k]);
    j.rig.c().note(line.kind, line.text);
    EXPECT_EQ(j.day_text("2024-05-01"),
              std::string(kHeader) + "2024-05-01 12:00:01," + line.expected + "\r\n");
  }
}

TEST(Journal, OneFilePerDay) {
  JournalRig j;
  j.now = {2024, 5, 1, 23, 59, 59};
  j.rig.c().note("valve open", "Клапан открыт");
  j.now = {2024, 5, 2, 0, 0, 1};
  j.rig.c().note("valve close", "Клапан закрыт");

  const auto first = j.journal.read_day(2024, 5, 1);
  const auto second = j.journal.read_day(2024, 5, 2);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].kind, "valve open");
  EXPECT_EQ(second[0].kind, "valve close");
  EXPECT_TRUE(j.journal.read_day(2024, 5, 3).empty());
  EXPECT_EQ(j.day_text("2024-05-02").rfind(kHeader, 0), 0u);
}

// A journal folder taken away during a run is made again for the next event,
// whose line is kept, under a header of its own.
TEST(Journal, AFolderRemovedDuringTheRunIsMadeAgain) {
  JournalRig j;
  j.rig.c().note("valve open", "Клапан открыт");
  fs::remove_all(j.journal.folder());
  j.now.second = 5;
  j.rig.c().note("valve close", "Клапан закрыт");

  const auto entries = j.journal.read_day(2024, 5, 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "valve close");
  EXPECT_EQ(j.day_text("2024-05-01").rfind(kHeader, 0), 0u);
  EXPECT_EQ(j.rig.s().News.find(kJournalFailure), std::string::npos) << j.rig.s().News;
}

// The day file removed, emptied, moved aside or replaced by the operator
// between two events starts again with the header at its path; one that holds
// lines gets none in between.
TEST(Journal, ADayFileRemovedOrEmptiedGetsItsHeaderAgain) {
  const std::pair<const char*, void (*)(const fs::path&)> cases[] = {
      {"removed", [](const fs::path& f) { fs::remove(f); }},
      {"emptied", [](const fs::path& f) { fs::resize_file(f, 0); }},
      {"moved aside", [](const fs::path& f) { fs::rename(f, fs::path(f) += ".old"); }},
      {"replaced by an empty file",
       [](const fs::path& f) {
         const fs::path empty = fs::path(f) += ".new";
         testing::write_file(empty.string(), "");
         fs::rename(empty, f);
       }},
  };
  for (const auto& [name, change] : cases) {
    JournalRig j;
    j.rig.c().note("valve open", "Клапан открыт");
    change(j.journal.day_file(2024, 5, 1));
    j.now.second = 5;
    j.rig.c().note("valve close", "Клапан закрыт");
    j.now.second = 7;
    j.rig.c().note("valve open", "Клапан открыт");

    const std::string text = j.day_text("2024-05-01");
    EXPECT_EQ(text.rfind(kHeader, 0), 0u) << name;
    EXPECT_EQ(text.find(kHeader, 1), std::string::npos) << name;
    const auto entries = j.journal.read_day(2024, 5, 1);
    ASSERT_EQ(entries.size(), 2u) << name;
    EXPECT_EQ(entries[0].kind, "valve close") << name;
  }
}

// A crash can leave the line being written without its end; foreign or
// damaged lines are left out and the rest of the day still reads.
TEST(Journal, ReadingSkipsLinesItCannotRead) {
  JournalRig j;
  j.rig.c().note("valve open", "Клапан открыт");
  const fs::path file = j.journal.day_file(2024, 5, 1);
  const std::string damaged[] = {
      "2024-05-01 12:00:02,too,few,fields\r\n",
      "2024-05-01 12:00:02,kind,1,2,3,4,256,\"port out of range\"\r\n",
      "2024-05-01 12:0x:02,kind,1,2,3,4,0,\"bad time\"\r\n",
      "2024-05-01 12:00:02,kind,1,2,3,4,0,\"open quote\r\n",
  };
  for (const auto& line : damaged)
    testing::write_file(file.string(), j.day_text("2024-05-01") + line);
  j.now.second = 5;
  j.rig.c().note("valve close", "Клапан закрыт");
  testing::write_file(file.string(),
                      j.day_text("2024-05-01") + "2024-05-01 12:00:06,system stop,1,2,3,4,0,\"cu");

  const auto entries = j.journal.read_day(2024, 5, 1);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "valve open");
  EXPECT_EQ(entries[1].kind, "valve close");
}

// A "journal" that is a file cannot become the folder: the failure is shown
// once, the stop that caused the event still completes, and the journal
// writes again once the folder can be made.
TEST(Journal, UnwritableFolderIsReportedOnceAndTheTickGoesOn) {
  JournalRig j;
  auto& s = j.rig.s();
  const std::string blocker = (j.rig.dir.path() / "journal").string();
  testing::write_file(blocker, "not a folder");
  s.LogPath(1) = j.rig.dir.file("keeper.log");
  testing::write_file(s.LogPath(1), "12:00:01    78.50     66.25     88.00     30.10\r\n");
  s.time_error = "0";
  s.peregrev = "0";
  s.Timer1.set_enabled(true);

  Timer1_tick(j.rig.c());
  j.rig.c().note("valve open", "Клапан открыт");

  EXPECT_FALSE(s.Timer1.enabled());
  EXPECT_EQ(s.stop_reason, "Перегрев");
  EXPECT_EQ(s.News.rfind("СИСТЕМА ОСТАНОВЛЕНА\r\nПерегрев\r\n", 0), 0u) << s.News;
  const auto at = s.News.find(kJournalFailure);
  ASSERT_NE(at, std::string::npos) << s.News;
  EXPECT_NE(s.News.find(blocker, at), std::string::npos) << s.News;
  EXPECT_EQ(s.News.find(kJournalFailure, at + 1), std::string::npos) << s.News;
  EXPECT_TRUE(s.News.ends_with("\r\n"));

  fs::remove(blocker);
  j.rig.c().note("system start", "Старт");
  EXPECT_EQ(j.journal.read_day(2024, 5, 1).size(), 1u);
}

// A run that never came to its stop line (a power cut while the column ran)
// is found at the next start, with the time of the last line written.
TEST(Journal, ARunWithoutAStopLineIsFoundWithItsLastTime) {
  struct Line {
    LocalDateTime at;
    const char* kind;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::optional<LocalDateTime> expected;
  } cases[] = {
      {"no journal", {}, std::nullopt},
      {"stopped",
       {{{2024, 5, 1, 9, 0, 0}, "system start"}, {{2024, 5, 1, 15, 0, 0}, "system stop"}},
       std::nullopt},
      {"power cut",
       {{{2024, 5, 1, 9, 0, 0}, "system start"}, {{2024, 5, 1, 11, 42, 7}, "valve open"}},
       LocalDateTime{2024, 5, 1, 11, 42, 7}},
      {"over midnight, stopped the next day",
       {{{2024, 5, 1, 23, 0, 0}, "system start"}, {{2024, 5, 2, 1, 0, 0}, "system stop"}},
       std::nullopt},
      {"over midnight, cut the next day",
       {{{2024, 5, 1, 23, 0, 0}, "system start"}, {{2024, 5, 2, 0, 30, 0}, "valve close"}},
       LocalDateTime{2024, 5, 2, 0, 30, 0}},
      {"started again after a stop",
       {{{2024, 5, 1, 9, 0, 0}, "system stop"},
        {{2024, 5, 1, 9, 5, 0}, "system start"},
        {{2024, 5, 1, 9, 6, 0}, "load report"}},
       LocalDateTime{2024, 5, 1, 9, 6, 0}},
  };
  for (const Case& k : cases) {
    JournalRig j;
    for (const Line& l : k.lines) {
      j.now = l.at;
      j.rig.c().note(l.kind, "x");
    }
    EXPECT_EQ(j.journal.unfinished_run(), k.expected) << k.name;
  }
}

}  // namespace
}  // namespace fluvert
