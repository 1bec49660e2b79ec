// The run journal: every event of the column as one line of a CSV file per
// day, in the folder "journal" beside the settings file. A line holds the
// local date and time, the event, the four temperatures as the window shows
// them, the port byte of the pin register and the event's text; the figures
// come from a status snapshot taken at the event.
//
// Each line is appended whole and flushed at once, so a crash can cut only the
// line being written. Writing never stops the controller: a journal that
// cannot be written is shown in News, once, and the tick goes on.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/core.h"

namespace fluvert {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The machine's local date and time, to the second.
LocalDateTime system_local_time();

struct JournalEntry {
  LocalDateTime time;
  std::string kind;
  std::array<std::string, 4> temperatures;  // captions of T(1)..T(4)
  int port = 0;                             // the pin register as a byte
  std::string text;                         // line breaks written as spaces
};

inline constexpr const char* kJournalFailure = "Журнал не записывается: ";

// What News and the journal say at a start after a run that never came to
// its stop: "Прошлый запуск не закончился остановкой (последняя запись
// 01.05.2024 11:42:07): колонна не запущена снова, выходы выключены".
std::string unfinished_run_text(const LocalDateTime& last_seen);

class Journal : public EventSink {
 public:
  using Clock = std::function<LocalDateTime()>;

  explicit Journal(Core& c, Clock clock = system_local_time);
  ~Journal() override;

  void event(const std::string& kind, const std::string& text) override;

  // "journal" in the folder of the settings file.
  std::filesystem::path folder() const;
  // journal/YYYY-MM-DD.csv
  std::filesystem::path day_file(int year, int month, int day) const;

  // The events of one day, oldest first. A day without a file has none; a
  // line that cannot be read (one cut short by a crash) is left out.
  std::vector<JournalEntry> read_day(int year, int month, int day) const;
  // The same, one entry at a time, read line by line: a long day is never
  // held whole. False when the day has no file.
  bool read_day_each(int year, int month, int day,
                     const std::function<void(const JournalEntry&)>& each) const;

  // When the journal's last run never came to a stop (a power cut, a crash,
  // the PC switched off while the column ran): the time of the latest line
  // written. Nothing when the last run ended with a stop or none is found
  // in the newest week of day files. Called before this start journals
  // anything.
  std::optional<LocalDateTime> unfinished_run() const;

 private:
  class AppendFile;
  void append(const LocalDateTime& now, const std::string& kind, const std::string& text);
  void report_failure(const std::string& reason);

  Core& c_;
  Clock clock_;
  // The day file the last event went to, and the settings path it was
  // made from: the next event of the day need not look for its folder again.
  std::filesystem::path last_file_;
  std::string last_settings_path_;
  int last_day_ = 0;                  // year * 10000 + month * 100 + day
  std::unique_ptr<AppendFile> open_;  // last_file_, while it stays where it was
};

}  // namespace fluvert
