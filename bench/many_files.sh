#!/usr/bin/env bash
# Files per second when thinning a folder of small point files: one run
# after another, and the README's xargs recipe with several runs at a time.
# Each way runs twice: first into new output files, then onto the existing
# ones (a rename onto an existing name costs more on most disks).
#
#   bench/many_files.sh [files [jobs]]     (default 2000 files, 8 jobs)
#
# KAVRIN_BUILD names another build tree; by default build/default is built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-2000}
jobs=${2:-8}
if [ -n "${KAVRIN_BUILD:-}" ]; then
  build=$KAVRIN_BUILD
else
  build="$top/build/default"
  cmake --preset default >/dev/null
  cmake --build --preset default --target kavrin >/dev/null
fi
kavrin="$build/kavrin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 20-point files, each a little different.
awk -v n="$files" 'BEGIN { for (f = 1; f <= n; f++) {
  name = sprintf("track %05d.txt", f)
  for (i = 1; i <= 20; i++) printf "%.3f %.3f 0\r\n", i * 2.5 + (f * i % 7) / 3, i * 1.5 - (f + i) % 5 / 4 > name
  print "Ende\r" > name; close(name) } }'

one_at_a_time() {
  for f in ./*.txt; do setsid -w "$kavrin" "$f" "$1/$f" 1 > /dev/null; done
}
all_at_once() {
  find . -maxdepth 1 -name '*.txt' -print0 |
    xargs -0 -r -n 1 -P "$jobs" sh -c 'setsid -w "$0" "$2" "$1/$2" 1 > /dev/null' "$kavrin" "$1"
}
rate() {  # way, folder
  local start end
  start=$(date +%s.%N)
  "$1" "$2"
  end=$(date +%s.%N)
  awk -v n="$files" -v s="$start" -v e="$end" 'BEGIN { printf "%8.0f files/s  %6.3f ms a file\n", n / (e - s), (e - s) * 1000 / n }'
}

mkdir one many
printf '%-36s' "one at a time, new outputs"; rate one_at_a_time one
printf '%-36s' "one at a time, existing outputs"; rate one_at_a_time one
printf '%-36s' "$jobs at a time, new outputs"; rate all_at_once many
printf '%-36s' "$jobs at a time, existing outputs"; rate all_at_once many
cmp -s <(cat one/*) <(cat many/*) || { echo "the two ways gave different outputs" >&2; exit 1; }
