#!/usr/bin/env bash
# The layer check passes on the tree and fails on each kind of wrong include
# planted in a copy of it.
#   bash tests/scripts/check_layers_test.sh SOURCE_ROOT
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name | file to plant the include in | the include line | expected exit | expected text
cases="
clean tree|||0|state        -> (nothing)
state includes control|state/planted.h|#include \"control/tick.h\"|1|upward include: state/planted.h includes control/tick.h
port includes settings|port/planted.cpp|  #  include \"settings/load.h\"|1|upward include: port/planted.cpp
siblings|regulation/planted.cpp|#include \"supervision/safety.h\"|1|sibling include: regulation/planted.cpp
core includes the window|control/planted.cpp|#include \"window/main_window.h\"|1|upward include: control/planted.cpp
core includes the simulator|control/planted.cpp|#include \"sim/column_model.h\"|1|simulator include
simulator includes the core|sim/planted.cpp|#include \"state/core.h\"|1|simulator include: sim/planted.cpp
simulator writes the log line|sim/planted.cpp|#include \"log/log_line.h\"|0|sim          -> log
logger includes the port|logger/planted.cpp|#include \"port/lpt.h\"|1|logger include: logger/planted.cpp
the core includes the logger|control/planted.cpp|#include \"logger/config.h\"|1|logger include: control/planted.cpp
unknown folder|extra/planted.cpp|#include \"state/core.h\"|1|unknown folder extra
downward include|control/planted.cpp|#include \"state/core.h\"|0|control      -> log phases port regulation settings state supervision
regulation includes the phases|regulation/planted.cpp|#include \"phases/phases.h\"|1|upward include: regulation/planted.cpp
phases include the tick|phases/planted.cpp|#include \"control/tick.h\"|1|upward include: phases/planted.cpp
the core includes an input|phases/planted.cpp|#include \"inputs/iio_barometer.h\"|1|upward include: phases/planted.cpp
commented out|state/planted.h|// #include \"control/tick.h\"|0|state        -> (nothing)
"
mkdir "$work/tree"
(cd "$src" && tar -c --exclude='./build*' --exclude=./.git --exclude=./docs .) | tar -x -C "$work/tree"
while IFS='|' read -r name file line want_rc want_text; do
  [[ -z $name ]] && continue
  if [[ -n $file ]]; then
    mkdir -p "$work/tree/$(dirname "$file")"
    printf '%s\n' "$line" >"$work/tree/$file"
  fi
  out=$(bash "$src/scripts/check-layers.sh" "$work/tree" 2>&1)
  rc=$?
  [[ -n $file ]] && rm "$work/tree/$file"
  [[ $file == extra/* ]] && rmdir "$work/tree/extra"
  if [[ $rc != "$want_rc" ]] || ! grep -qF -- "$want_text" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $want_rc), output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done <<<"$cases"
exit $((failures > 0))
