#include "log/log_reader.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "log/log_file.h"
#include "log/log_line.h"
#include "state/errors.h"

namespace fluvert {

namespace {

constexpr const char* kCannotOpen = "Не удаётся открыть лог темп-кипера: ";
constexpr const char* kCannotRead = "Ошибка чтения лога темп-кипера: ";
constexpr const char* kNoLineEnd = "В логе темп-кипера нет целой строки в последнем 1 МБ: ";

// One page holds the last line of a normal log many times over.
constexpr std::size_t kBlockBytes = 4096;
// Nothing after position 58 matters; a line longer than this is cut, so a file
// that is no log cannot make the reader hold gigabytes.
constexpr long long kMaxLineBytes = 64 * 1024;
// A line the reader keeps fits in the searched tail.
static_assert(kMaxLogSearchBytes > kMaxLineBytes);

// The positions are the log line's one definition, shared with its writers.
constexpr int kTimePos = kLogTimePos, kTimeLen = kLogTimeLen;
constexpr const int (&kColumnPos)[kLogColumns] = kLogColumnPos;
constexpr int kColumnLen = kLogColumnLen;

// Characters pos..pos+len-1 (counted from 1), as far as the line reaches,
// without the spaces around them.
std::string field(const std::string& line, int pos, int len) {
  const auto start = static_cast<std::size_t>(pos - 1);
  if (start >= line.size()) return {};
  const std::string_view text = std::string_view(line).substr(start, static_cast<std::size_t>(len));
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

[[noreturn]] void fail(const char* what, const std::string& path) {
  throw ControlError(what + path);
}

// The last block read. Only the part read is ever looked at, so it is not
// zeroed first (a page of zeroes a tick).
struct Block {
  std::array<char, kBlockBytes> bytes;
  std::size_t size = 0;
  const char* begin() const { return bytes.data(); }
};

// Searches backwards from `before` (exclusive) down to `floor` for a LF; -1
// when there is none. `block` keeps the last block read, `block_at` its offset
// in the file.
long long find_lf_backwards(const LogFile& file, const std::string& path, long long floor,
                            long long before, Block& block, long long& block_at) {
  long long pos = before;
  while (pos > floor) {
    if (pos <= block_at) {
      const auto n = static_cast<std::size_t>(std::min<long long>(kBlockBytes, pos - floor));
      block_at = pos - static_cast<long long>(n);
      block.size = n;
      if (!file.read_at(block_at, block.bytes.data(), n)) fail(kCannotRead, path);
    }
    const auto upto = static_cast<std::size_t>(pos - block_at);
    const auto rend = std::make_reverse_iterator(block.begin());
    const auto it = std::find(std::make_reverse_iterator(block.begin() + upto), rend, '\n');
    if (it != rend) return block_at + static_cast<long long>(rend - it) - 1;
    pos = block_at;
  }
  return -1;
}

// The lowest checked item among 1 to 4 names the column; without one, column 5.
int role_column(const Marks<5>& menu) {
  for (int i = 1; i <= 4; ++i)
    if (menu(i)) return i;
  return 5;
}

void colour(Label& label, Rgb back, Rgb fore) {
  label.back = back;
  label.fore = fore;
}

// The name the row has in the window; the cooler row's is "спирт на вых.".
const std::string& row_name(const ControlState& s, int row) { return s.L(row == 4 ? 5 : row).text; }

bool reads_zero(const ControlState& s, int row) {
  return row_enabled(s, row) && row_value(s, row) == 0;
}

}  // namespace

LogFields split_log_line(const std::string& line) {
  LogFields f;
  f.time = field(line, kTimePos, kTimeLen);
  for (int i = 0; i < 5; ++i) f.column[i] = field(line, kColumnPos[i], kColumnLen);
  return f;
}

std::string last_log_line(const std::string& path) {
  LogFile file;
  if (!file.open(path)) fail(kCannotOpen, path);
  long long size = 0;
  if (!file.size(size)) fail(kCannotRead, path);

  Block block;
  long long block_at = size;
  const long long floor = std::max(0LL, size - kMaxLogSearchBytes);
  // The last LF ends the last complete line; anything after it is unfinished.
  const long long end = find_lf_backwards(file, path, floor, size, block, block_at);
  if (end < 0 && floor == 0) return {};
  const long long lf_before =
      end < 0 ? -1 : find_lf_backwards(file, path, floor, end, block, block_at);
  // Within the searched tail there must be a line end, and the start of the
  // last line too, unless the file holds no more than that tail.
  if (end < 0 || (lf_before < 0 && floor > 0)) fail(kNoLineEnd, path);
  const long long start = lf_before + 1;

  // The bytes [at, at + n) of the file, from the last block when it holds them.
  const auto read = [&](long long at, long long n, char* out) {
    if (at >= block_at && at + n <= block_at + static_cast<long long>(block.size)) {
      std::copy_n(block.begin() + (at - block_at), n, out);
    } else if (n > 0 && !file.read_at(at, out, static_cast<std::size_t>(n))) {
      fail(kCannotRead, path);
    }
  };

  long long length = end - start;
  if (length > 0) {
    char last = 0;
    read(end - 1, 1, &last);
    if (last == '\r') --length;
  }
  std::string line(static_cast<std::size_t>(std::min(length, kMaxLineBytes)), '\0');
  read(start, static_cast<long long>(line.size()), line.data());
  return line;
}

void log_read(Core& c) {
  auto& s = c.s;
  // The line is read whole before any caption changes, so a failed read
  // leaves the last good temperatures on show.
  const LogFields f = split_log_line(last_log_line(s.LogPath(1)));
  for (int k = 1; k <= 4; ++k) {
    // A row out of use shows its own threshold: never 0, never above it.
    s.T(k).text = row_enabled(s, k) ? f.column[sensor_column(s, k) - 1] : s.T2(k).text;
  }
  s.time_log2 = f.time;
}

int sensor_column(const ControlState& s, int row) { return role_column(role_menu(s, row)); }

bool temperature_read_error(const Core& c) {
  for (int k = 1; k <= 4; ++k)
    if (reads_zero(c.s, k)) return true;
  return false;
}

std::string read_error_rows(const Core& c) {
  const auto& s = c.s;
  std::string out;
  for (int k = 1; k <= 4; ++k) {
    if (!reads_zero(s, k)) continue;
    if (!out.empty()) out += kCrLf;
    const std::string& caption = s.T(k).text;
    out += "Датчик " + std::to_string(sensor_column(s, k)) + " (" + row_name(s, k) +
           "): " + (caption.empty() ? std::string("пусто") : caption);
  }
  return out;
}

std::string zero_reading_reason(const Core& c) {
  const auto& s = c.s;
  std::string out;
  for (int k = 1; k <= 4; ++k) {
    if (!reads_zero(s, k)) continue;
    if (!out.empty()) out += kCrLf;
    const std::string& caption = s.T(k).text;
    out += "Датчик " + std::to_string(sensor_column(s, k)) + " (" + row_name(s, k) + ") " +
           (caption.empty() ? std::string("не показывает ничего") : "показывает " + caption);
  }
  return out;
}

std::string read_error_news(const Core& c) {
  return std::string(kReadErrorText) + kCrLf + read_error_rows(c) + kCrLf;
}

double row_value(const ControlState& s, int row) { return leading_number(s.T(row).text); }

void threshold_colouring(Core& c) {
  auto& s = c.s;
  // Each row's reading and whether it is in use, taken once: colouring
  // changes neither.
  double value[5] = {};
  bool in_use[5] = {};
  for (int k = 1; k <= 4; ++k) {
    value[k] = row_value(s, k);
    in_use[k] = row_enabled(s, k);
  }
  for (int k = 1; k <= 2; ++k) {
    const bool over = value[k] > s.V(k).value() / 10.0;
    colour(s.T(k), over ? kOverBack : kNormalBack, over ? kOverFore : kNormalFore);
  }
  // The tank and cooler rows show the limits that stop the column.
  for (int k = 3; k <= 4; ++k) {
    const bool over = in_use[k] && value[k] > s.V(k).value() / 10.0;
    colour(s.T(k), over ? kOverBack : kDesignBack, over ? kOverFore : kDesignFore);
  }
  // A row in use that reads 0.
  for (int k = 1; k <= 4; ++k)
    if (in_use[k] && value[k] == 0) colour(s.T(k), kReadErrorBack, kReadErrorFore);
}

void mark_readings_old(Core& c) {
  for (int k = 1; k <= 4; ++k)
    if (row_enabled(c.s, k)) colour(c.s.T(k), kOldReadingBack, kOldReadingFore);
}

}  // namespace fluvert
