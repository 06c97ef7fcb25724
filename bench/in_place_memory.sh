#!/usr/bin/env bash
# The memory a rewrite in place takes: the largest resident size of runs that
# write a two-point result into an output of the given size with a second
# name (rewritten in place), and into one with one name (replaced), for
# comparison. The old content is a file without blocks on the disk.
#
#   bench/in_place_memory.sh [megabytes [kavrin ...]]   (default 400 MB, build/default/kavrin)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${1:-400}
shift || true
if [ $# -eq 0 ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target kavrin >/dev/null
  set -- "$top/build/default/kavrin"
fi
kavrins=()
for kavrin in "$@"; do kavrins+=("$(realpath "$kavrin")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '0 0 0\r\n5 0 0\r\nEnde\r\n' > points.txt

# The largest resident size of the run, in KiB (GNU time, from Debian's
# package time, which scripts/setup installs).
peak() {
  /usr/bin/time -f %M "$@" 2>&1 </dev/null >/dev/null
}

printf '%-40s %14s %14s\n' "kavrin" "in place, KiB" "replaced, KiB"
for kavrin in "${kavrins[@]}"; do
  rm -f out.txt other.txt
  truncate -s "${megabytes}M" out.txt
  ln out.txt other.txt
  linked=$(peak "$kavrin" points.txt out.txt 1)
  rm -f out.txt other.txt
  truncate -s "${megabytes}M" out.txt
  single=$(peak "$kavrin" points.txt out.txt 1)
  printf '%-40s %14s %14s\n' "$kavrin" "$linked" "$single"
done
