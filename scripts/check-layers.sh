#!/usr/bin/env bash
# Prints which top-level folder includes which, and fails when an include
# points upward: a folder may include only folders of a lower level.
#
#   bash scripts/check-layers.sh [SOURCE_ROOT]
#
# Folders of one level do not include each other (regulation and supervision
# are siblings), except the plug-ins above the core and the tests, which may.
# The simulated column is the column, not the controller: of it, it includes
# only the log line it writes, and only the tests and benchmarks include it.
# fluvert-logger is a program of its own beside the controller: it includes
# the state, the log line and the settings file's reader, and only the tests
# and benchmarks include it. A new folder with C++ sources fails
# until it is given a level below.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# Top to bottom: folder, level, whether folders of its level may include
# each other.
levels="
tests 10 siblings
bench 10 siblings
app 9 -
tools 9 -
window 8 siblings
frontends 8 siblings
outputs 8 siblings
inputs 8 siblings
control 7 -
phases 6 -
regulation 5 -
supervision 5 -
settings 4 -
port 3 -
logger 5 -
log 2 -
state 1 -
sim 3 -
"

# In a git checkout, the files git knows or would add (so no build folder,
# whatever its name); elsewhere every file but build* folders.
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$(pwd -P)" ]]; then
  list_files() { git ls-files --cached --others --exclude-standard; }
else
  list_files() { find . \( -path ./.git -o -path './build*' \) -prune -o -type f -print | sed 's|^\./||'; }
fi
mapfile -t files < <(list_files | grep -E '^[^/]+/.*\.(h|hpp|cpp)$' | sort)
[[ ${#files[@]} -gt 0 ]] || {
  echo "no C++ sources under $root" >&2
  exit 1
}
folders=$(printf '%s\n' "${files[@]}" | sed 's|/.*||' | sort -u | paste -sd ' ' -)
dirs=$(find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' | paste -sd ' ' -)

awk -v levels="$levels" -v dirs="$dirs" -v folders="$folders" '
  BEGIN {
    n = split(levels, row, "\n")
    for (i = 1; i <= n; ++i) {
      if (split(row[i], cell, " ") < 3) continue
      order[++count] = cell[1]; level[cell[1]] = cell[2]; siblings[cell[2]] = (cell[3] == "siblings")
    }
    split(dirs, d, " ")
    for (i in d) is_dir[d[i]] = 1
    split(folders, d, " ")
    for (i in d) present[d[i]] = 1
  }
  FNR == 1 { from = FILENAME; sub(/\/.*/, "", from) }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    to = inc
    if (!sub(/\/.*/, "", to) || to == from || !(to in is_dir)) next
    if (!((from, to) in edge)) { edge[from, to] = 1; deps[from] = deps[from] " " to }
    if (!(from in level) || !(to in level)) next
    lf = level[from]; lt = level[to]
    if (lt > lf)
      problem[++problems] = "upward include: " FILENAME " includes " inc " (" from " is below " to ")"
    else if (lt == lf && !siblings[lf])
      problem[++problems] = "sibling include: " FILENAME " includes " inc " (" from " and " to " are one level)"
    else if ((to == "sim" && from != "tests" && from != "bench") || (from == "sim" && to != "log"))
      problem[++problems] = "simulator include: " FILENAME " includes " inc " (the column and the controller stay apart)"
    else if ((to == "logger" && from != "tests" && from != "bench") ||
             (from == "logger" && to != "state" && to != "log" && to != "settings"))
      problem[++problems] = "logger include: " FILENAME " includes " inc " (the logger uses only the state, the log line and the settings reader)"
  }
  END {
    for (f in present)
      if (!(f in level)) problem[++problems] = "unknown folder " f ": give it a level in scripts/check-layers.sh"
    for (i = 1; i <= count; ++i) {
      f = order[i]
      if (!(f in present)) continue
      m = split(deps[f], list, " ")
      # Sorted, so the picture does not depend on the order files are read.
      for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b) if (list[b] < list[a]) { t = list[a]; list[a] = list[b]; list[b] = t }
      line = ""
      for (a = 1; a <= m; ++a) line = line (a > 1 ? " " : "") list[a]
      printf "%-12s -> %s\n", f, (m ? line : "(nothing)")
    }
    for (i = 1; i <= problems; ++i) print problem[i] > "/dev/stderr"
    exit problems > 0
  }' "${files[@]}"
