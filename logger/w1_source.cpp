/*
 * Reads 1-Wire temperature sensors through the kernel's sysfs files. A read first makes sure that
 * the bus conversion for its period has been run, then takes the sensor's w1_slave file, or its
 * temperature file where there is no w1_slave, and passes the number through checked_celsius().
 * The reads of one period share that conversion through converted_period_, guarded by bulk_mu_.
 * list() finds the sensors itself and then reads them the same way.
 */
#include "logger/w1_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fluvert::logger {

namespace {

namespace fs = std::filesystem;

// A bulk conversion at 12 bits takes 750 ms; one that has not ended after
// this is left, and each sensor's own read converts.
constexpr auto kBulkWait = std::chrono::milliseconds(1000);
constexpr auto kBulkPoll = std::chrono::milliseconds(10);
constexpr std::size_t kMaxAttributeBytes = 4096;

// The whole of a small sysfs attribute, with the system's calls: a read of
// w1_slave blocks for the conversion, and on a hung bus for good (the caller
// has its deadline). False with the reason when it cannot be read.
bool read_attribute(const std::string& path, std::string& out, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  out.clear();
  char buf[512];
  while (out.size() < kMaxAttributeBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close(), which may change errno.
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// A short write counts as a failure, as half a command is no command.
bool write_attribute(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Accepts a whole number and nothing else once trailing blanks and line ends are cut: "21437\n"
// gives 21437, "21437x" and an empty text give false. Use v only after true.
bool millidegrees(const std::string& text, long long& v) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (end > begin && (end[-1] == '\n' || end[-1] == ' ' || end[-1] == '\r')) --end;
  const auto r = std::from_chars(begin, end, v);
  return begin != end && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

// Two hex digits, a dash and twelve more, as in 28-0123456789ab. Capitals are refused, and so are
// other folders such as w1_bus_master1.
bool is_w1_rom_id(const std::string& name) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (name.size() != 15 || name[2] != '-') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (i != 2 && !hex(name[i])) return false;
  return true;
}

// Expects two lines: the scratchpad bytes with a colon, "crc=" and YES or NO, then the bytes again
// with the value, as in "t=21437", which becomes 21.437 °C.
Reading parse_w1_slave(const std::string& text) {
  std::istringstream in(text);
  std::string check, data;
  std::getline(in, check);
  std::getline(in, data);
  if (check.find("crc=") == std::string::npos || data.find("t=") == std::string::npos)
    return Reading::failed("w1_slave holds no reading");
  // The length test comes first because size() - 3 would wrap round on a shorter line.
  if (check.size() < 3 || check.compare(check.size() - 3, 3, "YES") != 0)
    return Reading::failed("CRC failure");
  // Nine bytes of nothing pass their CRC: a sensor that did not answer.
  std::istringstream bytes(check.substr(0, check.find(':')));
  std::string byte;
  bool all_zero = true;
  int count = 0;
  while (bytes >> byte) {
    ++count;
    if (byte != "00") all_zero = false;
  }
  // The count matters too: with no bytes before the colon, all_zero would still be true.
  if (count == 9 && all_zero)
    return Reading::failed("all-zero scratchpad: the sensor did not answer");
  long long mc = 0;
  if (!millidegrees(data.substr(data.find("t=") + 2), mc))
    return Reading::failed("w1_slave holds no reading");
  return checked_celsius(static_cast<double>(mc) / 1000.0);
}

Reading parse_w1_temperature(const std::string& text) {
  long long mc = 0;
  if (!millidegrees(text, mc)) return Reading::failed("temperature holds no reading");
  return checked_celsius(static_cast<double>(mc) / 1000.0);
}

W1Source::W1Source(std::string bus_dir, std::vector<std::string> sensors)
    : dir_(std::move(bus_dir)), sensors_(std::move(sensors)) {}

// The lock is held through the whole conversion on purpose. The first column of a period starts
// it; the others wait here until it has ended, then find their period done and go on to read.
// Without that they would read while the sensors are still converting.
void W1Source::convert_in_bulk(long long period) {
  std::lock_guard lock(bulk_mu_);
  if (period == converted_period_) return;
  // Set before the work, so a bulk conversion that fails is not tried again by every other column
  // of the period.
  converted_period_ = period;
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an empty loop rather than an exception.
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    const fs::path master = entry.path();
    if (master.filename().string().rfind("w1_bus_master", 0) != 0) continue;
    const fs::path bulk = master / "therm_bulk_read";
    if (!fs::exists(bulk, ec)) continue;
    // Counts this source's sensors on this master alone, since each master is triggered
    // separately.
    const auto ours = std::count_if(sensors_.begin(), sensors_.end(), [&](const std::string& rom) {
      return fs::exists(master / rom, ec);
    });
    // A single sensor gains nothing from a bulk conversion; its own read converts.
    if (ours < 2 || !write_attribute(bulk.string(), "trigger\n")) continue;
    // -1 while a sensor is still converting.
    const auto until = std::chrono::steady_clock::now() + kBulkWait;
    std::string state, why;
    // Ends as soon as the state no longer begins with -1, and also when it cannot be read, so a
    // failing attribute does not use up the whole wait.
    while (read_attribute(bulk.string(), state, why) && state.rfind("-1", 0) == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(kBulkPoll);
  }
}

Reading W1Source::read(const std::string& rom, const std::string&, long long period) {
  convert_in_bulk(period);
  const fs::path device = fs::path(dir_) / rom;
  std::error_code ec;
  if (!fs::is_directory(device, ec)) return Reading::failed("not on the bus");
  std::string text, why;
  // Preferred because it carries the CRC verdict and the raw bytes, which parse_w1_slave() checks;
  // temperature gives just the number.
  if (fs::exists(device / "w1_slave", ec)) {
    if (!read_attribute((device / "w1_slave").string(), text, why))
      return Reading::failed("w1_slave: " + why);
    return parse_w1_slave(text);
  }
  if (!read_attribute((device / "temperature").string(), text, why))
    return Reading::failed("temperature: " + why);
  return parse_w1_temperature(text);
}

std::vector<Source::Found> W1Source::list(long long timeout_ms) {
  std::vector<std::string> roms;
  std::error_code ec;
  if (!fs::is_directory(dir_, ec))
    return {{"(none)",
             Reading::failed(dir_ + ": no such folder; is the bus set up "
                                    "(dtoverlay=w1-gpio on a Raspberry Pi)?"),
             {}}};
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    const std::string name = entry.path().filename().string();
    if (is_w1_rom_id(name) &&
        (fs::exists(entry.path() / "w1_slave", ec) || fs::exists(entry.path() / "temperature", ec)))
      roms.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the listing the same from run to run.
  std::sort(roms.begin(), roms.end());
  // convert_in_bulk() counts the sensors in this list, so it must be set before the first read.
  sensors_ = roms;  // one conversion for all of them
  std::vector<Found> out;
  for (const auto& rom : roms) {
    // One period number for all the reads, so they share a conversion. They run one after another,
    // each with the full timeout_ms, and a hung sensor delays the listing by no more than that.
    Found f{rom, read_within(*this, rom, {}, -2, timeout_ms), {}};
    // Newer kernels tell the resolution and the conversion time they use.
    std::string bits, ms, why;
    const fs::path device = fs::path(dir_) / rom;
    // Both attributes are optional: one that cannot be read just leaves its part out. With both,
    // the note reads like "12 bits, 750 ms a conversion".
    if (read_attribute((device / "resolution").string(), bits, why) && !bits.empty())
      f.note = bits.substr(0, bits.find('\n')) + " bits";
    if (read_attribute((device / "conv_time").string(), ms, why) && !ms.empty())
      f.note += (f.note.empty() ? "" : ", ") + ms.substr(0, ms.find('\n')) + " ms a conversion";
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace fluvert::logger
