#include <windows.h>

#include <cstdio>

#include "app/console.h"

namespace fluvert::app {

namespace {

bool attached = false;

bool usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attach_console() {
  const bool out = usable(STD_OUTPUT_HANDLE);
  const bool err = usable(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from the Start menu
  attached = true;
  if (!out && !std::freopen("CONOUT$", "w", stdout)) return;
  if (!err && !std::freopen("CONOUT$", "w", stderr)) return;
}

void release_console() {
  if (!attached) return;
  std::fflush(stdout);
  std::fflush(stderr);
  FreeConsole();
  attached = false;
}

}  // namespace fluvert::app
