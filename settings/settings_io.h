// Reading the settings file whole, and replacing it so that a crash or a power
// loss at any moment leaves either the old or the new complete file.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace fluvert {

enum class FileRead { Read, Missing, Unreadable, TooLarge };

// A settings file of 110 short lines is well under 1 KB; one with two paths of
// the longest kind stays under 20 KB. Anything larger is no settings file.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// Reads the whole file into bytes. Missing: there is no file of that name.
// Unreadable: something is there but cannot be read (no access, locked, a
// folder in its place); the caller must not take that for a missing file.
// TooLarge: the file holds more than max_bytes; it is not read beyond that.
FileRead read_whole_file(const std::string& path, std::string& bytes,
                         std::size_t max_bytes = kMaxSettingsBytes);

inline constexpr std::size_t kNoWriteFault = std::numeric_limits<std::size_t>::max();

// Writes bytes to a temporary file in the file's own folder, flushes it to
// the disk and renames it over the file. Returns false when any step fails;
// the old file is then untouched and no temporary file is left behind. A
// write-protected file is left as it is, as an in-place rewrite would.
// fail_after_bytes makes the write fail once that many bytes have gone out,
// as a full disk does; the program never sets it.
bool replace_file(const std::string& path, const std::string& bytes,
                  std::size_t fail_after_bytes = kNoWriteFault);

// A write killed half-way (a power cut, kill -9) leaves its temporary file,
// "<file>.<process id>.tmp", beside the settings file. At start-up those
// whose writer no longer runs are removed; a temporary of a process that still
// runs (a second controller in the same folder writing right now) is left.
// Returns the paths removed.
std::vector<std::string> remove_stale_temporaries(const std::string& path);

// Whether a process of that id runs now (platform code).
bool process_running(long long pid);
// The process id of this program, as temporary names carry it.
long long own_process_id();
// The file a replace writes: where a link points on POSIX (platform code).
std::string replaced_file(const std::string& path);

// The write the apply routine stores the settings with. Tests put a failing
// writer in its place for the life of a ScopedSettingsWriter.
using SettingsWriter = std::function<bool(const std::string& path, const std::string& bytes)>;
const SettingsWriter& settings_writer();

class ScopedSettingsWriter {
 public:
  explicit ScopedSettingsWriter(SettingsWriter writer);
  ~ScopedSettingsWriter();
  ScopedSettingsWriter(const ScopedSettingsWriter&) = delete;
  ScopedSettingsWriter& operator=(const ScopedSettingsWriter&) = delete;

 private:
  SettingsWriter previous_;
};

}  // namespace fluvert
