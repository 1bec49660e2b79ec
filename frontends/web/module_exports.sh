#!/usr/bin/env bash
# What the program gives the web page's module (fluvert-web.so): of the
# symbols the module takes from outside, those the program's own libraries
# define. The program is linked with each of them kept (-u, so that the
# object that holds it is linked in even where the program itself never
# calls it) and exported (a dynamic list); the inline functions and the
# static variables of inline functions that both have are exported too, so
# that the module uses the program's one copy of every piece of state.
#
#   module_exports.sh NM MODULE OUT.rsp OUT.list ARCHIVE...
set -euo pipefail
nm=$1 module=$2 rsp=$3 list=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names() { awk 'NF >= 2 {sub(/@.*/, "", $1); print $1}' | LC_ALL=C sort -u; }
"$nm" -D -P --undefined-only "$module" | names >"$work/needed"
"$nm" -D -P --defined-only "$module" | awk '$2 ~ /^[VWuvw]$/' | names >"$work/inline"
# Global definitions only (upper case, and the weak and unique kinds).
"$nm" -P --defined-only "$@" | awk '$2 ~ /^[A-Zuvw]$/' | names >"$work/ours"
LC_ALL=C comm -12 "$work/needed" "$work/ours" >"$work/taken"
LC_ALL=C comm -12 "$work/inline" "$work/ours" >"$work/shared"
# Everything of ours the module lacks has to come from these libraries:
# one that is missing would only show when the page is first served.
missing=$(LC_ALL=C comm -23 "$work/needed" "$work/ours" | grep -F 7fluvert || true)
if [ -n "$missing" ]; then
  echo "fluvert-web.so needs code of the program that its libraries lack:" >&2
  echo "$missing" >&2
  exit 1
fi
sed 's/^/-Wl,--undefined=/' "$work/taken" >"$rsp.new"
{
  echo "{"
  LC_ALL=C sort -u "$work/taken" "$work/shared" | sed 's/$/;/'
  echo "};"
} >"$list.new"
mv "$rsp.new" "$rsp"
mv "$list.new" "$list"
