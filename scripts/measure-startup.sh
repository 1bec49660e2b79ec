#!/usr/bin/env bash
# Start-up of the real program against a bare Qt window: N runs of each, one
# after the other, offscreen. For the bare window (bench/bare_window) the time
# from the start of the process to its first pass of the event loop after the
# window is shown; for the controller, on the simulated column in a demo
# folder (scripts/demo-prepare.sh) with --port=none --port-trace, the time to
# its first port write (the first line of the trace) and to its window shown.
# Prints the medians, the controller's first write against the bare window's
# show, and the peak memory (VmHWM) each had once shown.
#
#   bash scripts/measure-startup.sh [--runs N]      (21 by default)
#
# A small library loaded into both programs (LD_PRELOAD) takes the times: the
# launch time is handed to it in the environment, taken in the shell just
# before the program replaces it (exec); an inotify watch on the trace wakes
# a thread of it at the first write; a zero timer queued at the start of the
# application fires at the first pass of the event loop, which follows the
# show, and ends the program. Needs a build (scripts/build.sh);
# FLUVERT_BUILD_DIR names another. FLUVERT_ARGS adds options to the
# controller's command line.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${FLUVERT_BUILD_DIR:-$repo/build}" && pwd)
export FLUVERT_BUILD_DIR=$build
runs=21
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
for p in fluvert bare_window fluvert-column; do
  [ -x "$build/$p" ] || { echo "$build/$p is missing: run scripts/build.sh" >&2; exit 1; }
done
work=$(mktemp -d)
dir="$work/column"
bash "$repo/scripts/demo-prepare.sh" "$dir" --reset-settings >/dev/null

cat >"$work/stopwatch.cpp" <<'CPP'
// Takes the start-up times of the program it is loaded into.
#include <QCoreApplication>
#include <QTimer>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {
std::atomic<long long> first_write_us{-1};

long long now_us() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}
long long launched_us() {
  const char* at = std::getenv("STOPWATCH_LAUNCHED");  // seconds.microseconds
  if (!at) return 0;
  const char* dot = std::strchr(at, '.');
  return std::atoll(at) * 1000000LL + (dot ? std::atoll(dot + 1) : 0);
}
long peak_kb() {
  std::ifstream s("/proc/self/status");
  std::string key;
  while (s >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      s >> kb;
      return kb;
    }
    s.ignore(4096, '\n');
  }
  return 0;
}

// Before main: the watch is set before the program can write its trace.
__attribute__((constructor)) void watch_trace() {
  const char* folder = std::getenv("STOPWATCH_FOLDER");
  const char* name = std::getenv("STOPWATCH_TRACE");
  if (!folder || !name) return;
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, folder, IN_MODIFY) < 0) return;
  std::thread([fd, trace = std::string(name)] {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len && trace == e->name) {
          first_write_us = now_us();
          close(fd);
          return;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }).detach();
}

void report() {
  const long long shown = now_us();
  const long long t0 = launched_us();
  std::fprintf(stderr, "stopwatch: shown %.1f ms", (shown - t0) / 1000.0);
  if (std::getenv("STOPWATCH_TRACE")) {
    const long long w = first_write_us.load();
    if (w < 0)
      std::fprintf(stderr, " first-write none");
    else
      std::fprintf(stderr, " first-write %.1f ms", (w - t0) / 1000.0);
  }
  std::fprintf(stderr, " peak %ld kB\n", peak_kb());
  QCoreApplication::quit();
}
void at_start() { QTimer::singleShot(0, qApp, report); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(at_start)
CPP
# shellcheck disable=SC2046
g++ -std=c++17 -O1 -shared -fPIC "$work/stopwatch.cpp" -o "$work/stopwatch.so" \
  $(pkg-config --cflags --libs Qt6Core)

read -ra extra_args <<<"${FLUVERT_ARGS:-}"
cd "$dir"
./tempkeeper &
column_pid=$!
cleanup() {
  local pid
  pid=$(cat column.state.lock 2>/dev/null || echo "$column_pid")
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fluvert-column ] && kill -TERM "$pid" 2>/dev/null
  kill -TERM "$column_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 2  # the column writes its log

run_bare() {
  (export QT_QPA_PLATFORM=offscreen LD_PRELOAD="$work/stopwatch.so"
   STOPWATCH_LAUNCHED=$EPOCHREALTIME exec "$build/bare_window" --tick-ms 2000 --after-ms 500) \
    2>&1 | grep '^stopwatch:'
}
run_fluvert() {
  rm -f port.trace
  (export QT_QPA_PLATFORM=offscreen LD_PRELOAD="$work/stopwatch.so" STOPWATCH_FOLDER="$dir" \
     STOPWATCH_TRACE=port.trace
   STOPWATCH_LAUNCHED=$EPOCHREALTIME exec "$build/fluvert" --port=none --port-trace port.trace \
     "${extra_args[@]}") 2>&1 | grep '^stopwatch:'
}
# One of each first, not counted: the libraries come into the page cache.
run_bare >/dev/null
run_fluvert >/dev/null
: >"$work/bare" && : >"$work/fluvert"
for ((i = 0; i < runs; i++)); do
  run_bare >>"$work/bare"
  run_fluvert >>"$work/fluvert"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
values() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) printf "%s ", $(i + 1) }' "$1"; }
field() { values "$1" "$2" | tr ' ' '\n' | grep . | median; }
bare_shown=$(field "$work/bare" shown) bare_peak=$(field "$work/bare" peak)
shown=$(field "$work/fluvert" shown) first=$(field "$work/fluvert" first-write) peak=$(field "$work/fluvert" peak)
echo "runs: $runs each (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "bare window shown:         $bare_shown ms (runs: $(values "$work/bare" shown))"
echo "controller's first write:  $first ms (runs: $(values "$work/fluvert" first-write))"
echo "controller's window shown: $shown ms"
awk -v f="$first" -v b="$bare_shown" 'BEGIN { printf "ratio first write / bare shown: %.2f (medians)", f / b }'
# Each round's own ratio: the two programs of a round ran within the same
# fraction of a second, under the same load.
paste -d' ' <(values "$work/fluvert" first-write | tr ' ' '\n' | grep .) \
  <(values "$work/bare" shown | tr ' ' '\n' | grep .) |
  awk '{ print $1 / $2 }' | median | awk '{ printf ", %.2f (median of the rounds)\n", $1 }'
awk -v p="$peak" -v b="$bare_peak" \
  'BEGIN { printf "peak memory once shown: controller %.1f MB, bare %.1f MB (%.2f)\n", p / 1024, b / 1024, p / b }'
