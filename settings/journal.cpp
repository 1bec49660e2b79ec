#include "settings/journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <string_view>
#include <system_error>

#include "state/errors.h"
#include "state/numbers.h"
#include "state/status.h"

namespace fluvert {

namespace {

const char* const kHeader = "time,event,T(1),T(2),T(3),T(4),port,text\r\n";
constexpr std::size_t kFields = 8;

// Appends v as `width` digits, with leading zeros.
void put_digits(std::string& out, int v, int width) {
  char buf[16];
  int n = 0;
  for (unsigned u = static_cast<unsigned>(v < 0 ? 0 : v); n < width || u > 0; u /= 10)
    buf[n++] = static_cast<char>('0' + u % 10);
  while (n > 0) out += buf[--n];
}

void put_date(std::string& out, int year, int month, int day) {
  put_digits(out, year, 4);
  out += '-';
  put_digits(out, month, 2);
  out += '-';
  put_digits(out, day, 2);
}

std::string date_text(int year, int month, int day) {
  std::string out;
  out.reserve(10);
  put_date(out, year, month, day);
  return out;
}

void put_time(std::string& out, const LocalDateTime& t) {
  put_date(out, t.year, t.month, t.day);
  out += ' ';
  put_digits(out, t.hour, 2);
  out += ':';
  put_digits(out, t.minute, 2);
  out += ':';
  put_digits(out, t.second, 2);
}

// Reads a whole number of exactly `width` digits at `pos`.
bool digits(const std::string& s, std::size_t pos, std::size_t width, int& out) {
  if (pos + width > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool parse_time(const std::string& s, LocalDateTime& t) {
  return s.size() == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' &&
         s[16] == ':' && digits(s, 0, 4, t.year) && digits(s, 5, 2, t.month) &&
         digits(s, 8, 2, t.day) && digits(s, 11, 2, t.hour) && digits(s, 14, 2, t.minute) &&
         digits(s, 17, 2, t.second);
}

// The length of the well-formed UTF-8 character at text[i], or 0 when the
// bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a character cut short).
std::size_t utf8_length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned b0 = byte(i);
  if (b0 < 0x80) return 1;
  const auto tail = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  const unsigned b1 = byte(i + 1);
  if (b0 >= 0xC2 && b0 <= 0xDF) return tail(i + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const bool second_ok = b0 == 0xE0 ? b1 >= 0xA0 : b0 == 0xED ? b1 <= 0x9F : true;
    return second_ok && tail(i + 1) && tail(i + 2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const bool second_ok = b0 == 0xF0 ? b1 >= 0x90 : b0 == 0xF4 ? b1 <= 0x8F : true;
    return second_ok && tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
  }
  return 0;
}

// A journal line is valid UTF-8 and never breaks inside a field, whatever
// the log or a text field held: CR LF, CR or LF become a space, as does
// every other control character; a byte that is no UTF-8 becomes U+FFFD.
// The whole is capped as a message is.
std::string one_line(const std::string& text) {
  // Temperatures and event names are printable ASCII: nothing to replace.
  const bool printable = std::all_of(text.begin(), text.end(), [](char ch) {
    return static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F;
  });
  if (printable) return capped_message(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char ch = text[i];
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else if (n > 1) {
      out.append(text, i, n);
      i += n;
    } else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
      ++i;
    } else {
      out += ch;
      ++i;
    }
  }
  return capped_message(out);
}

// True when one_line would give the text back as it is: well-formed UTF-8
// without a control character, within the cap. Most texts are, and go into
// the line without a copy made of them first.
bool one_line_already(const std::string& text) {
  if (text.size() > kMaxMessageBytes) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch < 0x80) {
      if (ch < 0x20 || ch == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void put_quoted(std::string& out, std::string_view field) {
  out += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = field.find('"', at);
    if (quote == std::string_view::npos) {
      out.append(field, at);
      break;
    }
    // A quote inside is doubled.
    out.append(field, at, quote + 1 - at);
    out += '"';
    at = quote + 1;
  }
  out += '"';
}

// Quotes a field only when a reader would otherwise split or trim it.
void put_flat_field(std::string& out, std::string_view flat) {
  const bool plain = flat.find_first_of(",\"") == std::string_view::npos &&
                     (flat.empty() || (flat.front() != ' ' && flat.back() != ' '));
  if (plain)
    out += flat;
  else
    put_quoted(out, flat);
}

void put_field(std::string& out, const std::string& text) {
  if (one_line_already(text))
    put_flat_field(out, text);
  else
    put_flat_field(out, one_line(text));
}

// The event's text, always quoted.
void put_text(std::string& out, const std::string& text) {
  if (one_line_already(text))
    put_quoted(out, text);
  else
    put_quoted(out, one_line(text));
}

void put_byte(std::string& out, unsigned byte) {
  if (byte >= 100) out += static_cast<char>('0' + byte / 100);
  if (byte >= 10) out += static_cast<char>('0' + byte / 10 % 10);
  out += static_cast<char>('0' + byte % 10);
}

// Splits one CSV line; false when a quote is left open.
bool split(const std::string& line, std::vector<std::string>& out) {
  out.assign(1, std::string());
  bool in_quotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (in_quotes) {
      if (ch != '"') {
        out.back() += ch;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else {
        in_quotes = false;
      }
    } else if (ch == '"') {
      in_quotes = true;
    } else if (ch == ',') {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return !in_quotes;
}

bool parse_entry(const std::string& line, JournalEntry& e) {
  std::vector<std::string> f;
  if (!split(line, f) || f.size() != kFields || !parse_time(f[0], e.time)) return false;
  int port = 0;
  if (f[6].empty() || f[6].size() > 3 || !digits(f[6], 0, f[6].size(), port) || port > 255)
    return false;
  e.kind = f[1];
  for (int k = 0; k < 4; ++k) e.temperatures[static_cast<std::size_t>(k)] = f[2 + k];
  e.port = port;
  e.text = f[7];
  return true;
}

// The core's texts are UTF-8 on every platform, paths included.
std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

// The day file opened for appending, with the system's own calls, and no
// stream with its buffer and locale built for it. It stays open from one
// event to the next (on Windows it is closed after each, so the operator can
// always move or delete it); each line goes out in one write, unbuffered.
class Journal::AppendFile {
 public:
  explicit AppendFile(const std::filesystem::path& path) {
#ifdef _WIN32
    fd_ =
        ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
#endif
  }
  ~AppendFile() {
    if (fd_ < 0) return;
#ifdef _WIN32
    ::_close(fd_);
#else
    ::close(fd_);
#endif
  }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The length as it stands, or -1 when it cannot be told.
  long long size() {
#ifdef _WIN32
    struct _stati64 st {};
    return ::_fstati64(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
#else
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return static_cast<long long>(st.st_size);
#endif
  }
  // The length of the file at `path` when it is still the one opened, -1
  // when it is not (deleted, moved aside or replaced, its folder removed):
  // the next line goes to a file opened anew at the path.
  long long size_at(const std::filesystem::path& path) const {
#ifdef _WIN32
    (void)path;
    return -1;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) return -1;
    return static_cast<long long>(st.st_size);
#endif
  }
  // Writes all of the bytes; false, with errno set, when they could not be.
  bool write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::size_t rest = bytes.size() - done;
#ifdef _WIN32
      const int n = ::_write(fd_, bytes.data() + done,
                             static_cast<unsigned>(std::min<std::size_t>(rest, 1 << 30)));
#else
      const ssize_t n = ::write(fd_, bytes.data() + done, rest);
      if (n < 0 && errno == EINTR) continue;
#endif
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
#ifndef _WIN32
  dev_t dev_ = 0;
  ino_t ino_ = 0;
#endif
};

namespace {

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string errno_text(int err) {
  return err ? std::generic_category().message(err) : "файл не открывается";
}

}  // namespace

LocalDateTime system_local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Journal::Journal(Core& c, Clock clock) : c_(c), clock_(std::move(clock)) {}

Journal::~Journal() = default;

std::filesystem::path Journal::folder() const {
  return utf8_path(c_.settings_path).parent_path() / "journal";
}

std::filesystem::path Journal::day_file(int year, int month, int day) const {
  return folder() / (date_text(year, month, day) + ".csv");
}

void Journal::event(const std::string& kind, const std::string& text) {
  // The journal only watches: nothing that goes wrong here may reach the
  // control tick, so every failure ends as a line in News.
  try {
    append(clock_(), kind, text);
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("неизвестная ошибка");
  }
}

void Journal::append(const LocalDateTime& now, const std::string& kind, const std::string& text) {
  const int day = now.year * 10000 + now.month * 100 + now.day;
  std::error_code ec;
  const bool known =
      day == last_day_ && c_.settings_path == last_settings_path_ && !last_file_.empty();
  if (!known) {
    const auto file = day_file(now.year, now.month, now.day);
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return report_failure(path_text(file.parent_path()) + ": " + ec.message());
    last_file_ = file;
    last_day_ = day;
    last_settings_path_ = c_.settings_path;
    open_.reset();
  }
  const auto& file = last_file_;

  // Written in one piece, unbuffered: a crash loses at most this line. The
  // file stays open while the path still leads to it; its length says
  // whether it needs the header first (an empty one, new or emptied by the
  // operator since the last event).
  long long size = open_ ? open_->size_at(file) : -1;
  if (size < 0) {
    open_.reset();
    errno = 0;
    auto out = std::make_unique<AppendFile>(file);
    if (!out->is_open()) {
      const std::string failure = path_text(file) + ": " + errno_text(errno);
      last_file_.clear();
      // The folder may have been taken away since the last event: made again.
      if (known) return append(now, kind, text);
      return report_failure(failure);
    }
    size = out->size();
    open_ = std::move(out);
  }
  std::string bytes;
  // The line is put together in one buffer, each field written into it in
  // place.
  bytes.reserve(std::char_traits<char>::length(kHeader) + 64 + kind.size() + text.size());
  if (size <= 0) bytes = kHeader;
  // The figures of this moment, as every observer sees them.
  put_time(bytes, now);
  bytes += ',';
  put_field(bytes, kind);
  for (int row = 1; row <= 4; ++row) {
    bytes += ',';
    put_field(bytes, row_reading(c_, row));
  }
  bytes += ',';
  put_byte(bytes, pin_register_byte(c_));
  bytes += ',';
  put_text(bytes, text);
  bytes += "\r\n";
  const bool written = open_->write(bytes);
  const int err = errno;
#ifdef _WIN32
  open_.reset();
#endif
  if (!written) {
    open_.reset();
    return report_failure(path_text(file) + ": " + errno_text(err));
  }
}

void Journal::report_failure(const std::string& reason) {
  // Shown once: a failure already in News is not repeated. A later event
  // shows it again only when News has been rewritten meanwhile (a stop right
  // after the failing event must not hide it).
  const std::string line = kJournalFailure + reason;
  auto& news = c_.s.News;
  if (news.find(line) != std::string::npos) return;
  if (!news.empty() && !news.ends_with(kCrLf)) news += kCrLf;
  news += line + kCrLf;
}

std::vector<JournalEntry> Journal::read_day(int year, int month, int day) const {
  std::vector<JournalEntry> entries;
  read_day_each(year, month, day, [&](const JournalEntry& e) { entries.push_back(e); });
  return entries;
}

bool Journal::read_day_each(int year, int month, int day,
                            const std::function<void(const JournalEntry&)>& each) const {
  std::ifstream in(day_file(year, month, day), std::ios::binary);
  if (!in) return false;
  std::string line;
  JournalEntry e;
  while (std::getline(in, line)) {
    // Whatever follows the last line end is a line a crash cut short.
    if (in.eof()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (parse_entry(line, e)) each(e);
  }
  return true;
}

std::string unfinished_run_text(const LocalDateTime& t) {
  char when[48];
  std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return std::string("Прошлый запуск не закончился остановкой (последняя запись ") + when +
         "): колонна не запущена снова, выходы выключены";
}

std::optional<LocalDateTime> Journal::unfinished_run() const {
  std::vector<std::array<int, 3>> days;
  std::error_code ec;
  namespace fs = std::filesystem;
  for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::array<int, 3> d{};
    if (name.size() == 14 && name.ends_with(".csv") &&
        std::sscanf(name.c_str(), "%4d-%2d-%2d.csv", &d[0], &d[1], &d[2]) == 3)
      days.push_back(d);
  }
  std::sort(days.rbegin(), days.rend());
  std::optional<LocalDateTime> latest;
  constexpr std::size_t kDaysLooked = 7;
  for (std::size_t i = 0; i < days.size() && i < kDaysLooked; ++i) {
    // The last start or stop of the day decides; a day with neither leaves
    // it to the day before.
    std::optional<bool> running;
    read_day_each(days[i][0], days[i][1], days[i][2], [&](const JournalEntry& e) {
      if (i == 0) latest = e.time;
      if (e.kind == "system start") running = true;
      if (e.kind == "system stop") running = false;
    });
    if (running) return *running ? latest : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace fluvert
