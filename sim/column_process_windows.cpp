#include <windows.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "sim/column_process.h"

namespace fluvert::sim {

namespace {

constexpr int kTakeOverWaitMs = 10000;
// A closing console ends the process soon after its handler returns; the
// handler holds it that long for the run to be saved.
constexpr DWORD kCloseWaitMs = 4500;

std::atomic<bool> g_stop{false};
HANDLE g_stop_event = nullptr;    // set by the console handler
HANDLE g_served_event = nullptr;  // set once the run is saved
// The take-over event of the lock this process holds: set by a simulator
// that wants the run.
std::atomic<HANDLE> g_take_over{nullptr};

BOOL WINAPI on_console(DWORD event) {
  g_stop = true;
  if (g_stop_event) SetEvent(g_stop_event);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (g_served_event) WaitForSingleObject(g_served_event, kCloseWaitMs);
  }
  return TRUE;
}

// Paths come from the command line in the system's code page, as the
// narrow file calls take them.
std::wstring wide(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

std::string error_text(DWORD code) { return "error " + std::to_string(code); }

// One name per lock file, however the path was spelt: the folder's case and
// relative parts do not count. Backslashes are not allowed in the name.
std::wstring take_over_event_name(const std::wstring& lock_path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD n =
      GetFullPathNameW(lock_path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(lock_path.c_str(), n, full.data(), nullptr);
  }
  full.resize(n ? n : 0);
  if (full.empty()) full = lock_path;
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t ch : full) hash = (hash ^ static_cast<unsigned long long>(ch)) * 1099511628211ull;
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\fluvert-column-%016llx", hash);
  return name;
}

bool lock_first_byte(HANDLE file) {
  OVERLAPPED at{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

class FileLock : public RunLock {
 public:
  FileLock(HANDLE file, HANDLE take_over) : file_(file), take_over_(take_over) {
    g_take_over = take_over_;
  }
  ~FileLock() override {
    HANDLE mine = take_over_;
    g_take_over.compare_exchange_strong(mine, nullptr);
    CloseHandle(file_);  // releases the lock
    CloseHandle(take_over_);
  }

 private:
  HANDLE file_;
  HANDLE take_over_;
};

bool taken_over() {
  HANDLE event = g_take_over;
  return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

}  // namespace

long long local_seconds_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

void watch_stop_requests() {
  if (!g_stop_event) g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_served_event) g_served_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console, TRUE);
}

bool stop_requested() { return g_stop || taken_over(); }

void pause_ms(int ms) {
  HANDLE events[2];
  DWORD n = 0;
  if (g_stop_event) events[n++] = g_stop_event;
  if (HANDLE take_over = g_take_over) events[n++] = take_over;
  if (n == 0) {
    Sleep(static_cast<DWORD>(ms));
    return;
  }
  WaitForMultipleObjects(n, events, FALSE, static_cast<DWORD>(ms));
}

void stop_served() {
  if (g_served_event) SetEvent(g_served_event);
}

std::unique_ptr<RunLock> take_run_lock(const std::string& state_path,
                                       const std::function<void(const std::string&)>& say) {
  const std::string path = state_path + ".lock";
  const std::wstring wpath = wide(path);
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    say("cannot open the lock " + path + ": " + error_text(GetLastError()));
    return nullptr;
  }
  const std::wstring name = take_over_event_name(wpath);
  if (!lock_first_byte(file)) {
    if (HANDLE holder = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
      say("taking the run over from the simulator that holds " + path);
      SetEvent(holder);
      CloseHandle(holder);
    }
    // Only this process's own stop ends the wait: the take-over event in
    // sight may be the one just set for the holder.
    bool locked = false;
    for (int waited = 0; waited < kTakeOverWaitMs && !g_stop; waited += 50) {
      if (lock_first_byte(file)) {
        locked = true;
        break;
      }
      if (g_stop_event) {
        WaitForSingleObject(g_stop_event, 50);
      } else {
        Sleep(50);
      }
    }
    if (!locked) {
      say("another simulator holds " + path + " and does not let go; not starting");
      CloseHandle(file);
      return nullptr;
    }
  }
  // The simulator that left may still hold the event, set by us.
  HANDLE take_over = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (!take_over) {
    say("cannot make the take-over event of " + path + ": " + error_text(GetLastError()));
    CloseHandle(file);
    return nullptr;
  }
  ResetEvent(take_over);
  return std::make_unique<FileLock>(file, take_over);
}

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace fluvert::sim
