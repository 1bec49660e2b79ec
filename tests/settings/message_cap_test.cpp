#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "port/start_stop.h"
#include "settings/journal.h"
#include "state/errors.h"
#include "tests/support/fakes.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

// True when every byte sequence decodes to a scalar value in its shortest form.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const int n = b(i) < 0x80         ? 1
                  : (b(i) >> 5) == 6  ? 2
                  : (b(i) >> 4) == 14 ? 3
                  : (b(i) >> 3) == 30 ? 4
                                      : 0;
    if (n == 0 || i + n > s.size()) return false;
    unsigned cp = n == 1 ? b(i) : b(i) & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b(i + k) & 0x3F);
    }
    const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// Splits CSV as RFC 4180 has it: records ended by CR LF, fields quoted when
// they hold a quote, a comma or a line break, a quote inside doubled. False
// on anything else (a bare quote, a bare CR or LF, a record cut short).
bool parse_csv(const std::string& text, std::vector<std::vector<std::string>>& records) {
  records.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> fields(1);
    for (;;) {
      if (i < text.size() && text[i] == '"') {
        for (++i;; ++i) {
          if (i >= text.size()) return false;
          if (text[i] != '"') {
            fields.back() += text[i];
          } else if (i + 1 < text.size() && text[i + 1] == '"') {
            fields.back() += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r') {
          if (text[i] == '"' || text[i] == '\n') return false;
          fields.back() += text[i++];
        }
      }
      if (i < text.size() && text[i] == ',') {
        fields.emplace_back();
        ++i;
        continue;
      }
      if (text.compare(i, 2, "\r\n") != 0) return false;
      i += 2;
      break;
    }
    records.push_back(std::move(fields));
  }
  return true;
}

TEST(CappedMessage, KeepsShortTextsAndCutsLongOnesOnACharacterBoundary) {
  const std::string cyrillic(2000, 'x');
  std::string russian;
  while (russian.size() < 3000) russian += "Не удаётся открыть ";
  const struct {
    const char* name;
    std::string text;
    std::size_t max;
  } rows[] = {
      {"short", "Файл настроек сохранен", kMaxMessageBytes},
      {"exactly at the limit", std::string(kMaxMessageBytes, 'a'), kMaxMessageBytes},
      {"ascii over the limit", cyrillic, kMaxMessageBytes},
      {"two-byte letters", russian, kMaxMessageBytes},
      {"two-byte letters, odd limit", russian, 101},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string capped = capped_message(row.text, row.max);
    EXPECT_TRUE(valid_utf8(capped));
    if (row.text.size() <= row.max) {
      EXPECT_EQ(capped, row.text);
      continue;
    }
    EXPECT_LE(capped.size(), row.max);
    EXPECT_GE(capped.size(), row.max - 4);
    EXPECT_TRUE(capped.ends_with("…"));
    const std::string kept = capped.substr(0, capped.size() - std::string("…").size());
    EXPECT_EQ(row.text.compare(0, kept.size(), kept), 0);
  }
}

class RunWithJournal : public ::testing::Test {
 protected:
  RunWithJournal() { rig.c().events = &journal; }
  std::string journal_text() const {
    return testing::read_file(journal.day_file(2024, 5, 1).string());
  }
  void tick() { rig.clock.advance(rig.s().Timer1.interval()); }

  testing::Rig rig;
  Journal journal{rig.c(), [] { return LocalDateTime{2024, 5, 1, 12, 0, 1}; }};
};

// A log path of 256 KB in the settings file: the error that names it is
// capped in News and in the journal, tick after tick.
TEST_F(RunWithJournal, ALongLogPathLeavesNewsAndTheJournalLineCapped) {
  const std::string path = rig.dir.file(std::string(256 * 1024, 'p'));
  testing::write_settings(rig.c().settings_path, {{2, path}});
  Start_sys_button_click(rig.c());
  tick();
  const std::size_t before = journal_text().size();
  for (int i = 0; i < 3; ++i) {
    tick();
    EXPECT_TRUE(rig.s().News.starts_with("Не удаётся открыть лог темп-кипера: ")) << i;
    EXPECT_LE(rig.s().News.size(), kMaxMessageBytes + 2) << i;
  }
  // A line holds the message and a few short fields besides.
  EXPECT_LT(journal_text().size() - before, 3 * (kMaxMessageBytes + 200));
  EXPECT_TRUE(rig.s().Timer1.enabled());
}

// Whatever bytes the log holds, they reach the journal as valid UTF-8 in
// valid CSV: every record has its eight fields.
TEST_F(RunWithJournal, ALogOfRandomBytesLeavesAValidUtf8CsvJournal) {
  const std::string log = rig.dir.file("keeper.log");
  testing::write_settings(rig.c().settings_path,
                          {{2, log}, {80, "False"}, {82, "True"}, {87, "True"}, {93, "True"}});
  testing::write_file(log, "");
  Start_sys_button_click(rig.c());
  std::mt19937 random(12);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(70, '\0');
    // Any byte but the line end; quotes, commas and CRs most of all.
    for (char& b : bytes) b = static_cast<char>(random() % 255 + 1);
    for (std::size_t k = 0; k < bytes.size(); k += 5)
      bytes[k] = "\",\r\n\t\xFF\x80\x00"[random() % 8];
    for (char& b : bytes)
      if (b == '\n') b = '\r';
    testing::write_file(log, bytes + "\r\n");
    tick();
    if (!rig.s().Timer1.enabled()) Start_sys_button_click(rig.c());
  }
  const std::string text = journal_text();
  EXPECT_TRUE(valid_utf8(text));
  std::vector<std::vector<std::string>> records;
  ASSERT_TRUE(parse_csv(text, records));
  ASSERT_GT(records.size(), 50u);
  for (const auto& r : records) ASSERT_EQ(r.size(), 8u) << r[0];
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << "no foreign byte reached the journal";
}

}  // namespace
}  // namespace fluvert
