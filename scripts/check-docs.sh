#!/usr/bin/env bash
# Checks the documents as a reader meets them: every picture the README and
# docs/ show exists, and every relative link resolves to a file or folder.
#
#   bash scripts/check-docs.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
status=0
while IFS= read -r -d '' page; do
  dir=$(dirname "$page")
  # Markdown links and pictures: ](target) with no scheme; anchors dropped.
  while IFS= read -r target; do
    case $target in
      http://* | https://* | mailto:* | \#*) continue ;;
    esac
    path=${target%%#*}
    [ -n "$path" ] || continue
    if [ ! -e "$dir/$path" ]; then
      echo "$page: no $path" >&2
      status=1
    fi
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')
done < <(find README.md docs -name '*.md' -print0)
# Every page of the guide can be reached from the README, through links.
declare -A seen=()
queue=(README.md)
while [ ${#queue[@]} -gt 0 ]; do
  page=${queue[0]}
  queue=("${queue[@]:1}")
  [ -z "${seen[$page]:-}" ] || continue
  seen[$page]=1
  dir=$(dirname "$page")
  while IFS= read -r target; do
    path=${target%%#*}
    case $path in *.md) ;; *) continue ;; esac
    next=$(realpath -m --relative-to=. "$dir/$path")
    [ -f "$next" ] && queue+=("$next")
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')
done
while IFS= read -r page; do
  if [ -z "${seen[$page]:-}" ]; then
    echo "$page cannot be reached from README.md" >&2
    status=1
  fi
done < <(find docs -name '*.md' | sort)
exit $status
