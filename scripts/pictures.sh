#!/usr/bin/env bash
# Draws the README's pictures with the program's own window code,
# offscreen: the main window a moment after a control tick (in liquid, steam
# and PWM take-off) and the chart of
# the last hour of a ten-hour run on the simulated column.
#
#   bash scripts/pictures.sh [FOLDER]      (docs/ by default)
#
# Fails when a picture was not written, so a test that was filtered away or
# not built cannot pass for one that drew. Needs a build (scripts/build.sh);
# FLUVERT_BUILD_DIR names another.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${FLUVERT_BUILD_DIR:-$repo/build}" && pwd)
out=$(mkdir -p "${1:-$repo/docs}" && cd "${1:-$repo/docs}" && pwd)

draw() {  # PICTURE VARIABLE TEST_PROGRAM FILTER [VARIABLE=VALUE ...]
  local picture=$out/$1 variable=$2 program=$build/$3 filter=$4
  shift 4
  rm -f "$picture"
  env QT_QPA_PLATFORM=offscreen "$@" "$variable=$picture" "$program" --gtest_filter="$filter" \
    >/dev/null
  if [ ! -s "$picture" ]; then
    echo "$program --gtest_filter=$filter wrote no picture $picture" >&2
    exit 1
  fi
  echo "$picture"
}

draw window.png FLUVERT_SCREENSHOT window_window_test Window.Screenshot QT_SCALE_FACTOR=2
draw window-steam.png FLUVERT_SCREENSHOT window_window_test Window.Screenshot QT_SCALE_FACTOR=2 \
  FLUVERT_SCREENSHOT_MODE=par
draw window-pwm.png FLUVERT_SCREENSHOT window_window_test Window.Screenshot QT_SCALE_FACTOR=2 \
  FLUVERT_SCREENSHOT_MODE=SHIM
draw chart.png FLUVERT_CHART_SCREENSHOT window_chart_window_test \
  ChartWindow.DrawsAWholeTenHourRunOffscreen
