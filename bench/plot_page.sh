#!/usr/bin/env bash
# Times kavrin-plot making the page of widths for examples/track.txt with 20
# and with 1000 widths, whole runs into a file, and gives each page's size.
# Prints the median and the fastest run of each; nothing is asserted.
#
#   bench/plot_page.sh [rounds]      (default 20)
#
# KAVRIN_BUILD names another build tree to time; by default the script
# builds and times build/default. KAVRIN_PLOT_BEFORE names an earlier
# kavrin-plot, timed in the same rounds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-20}
if [ -n "${KAVRIN_BUILD:-}" ]; then
  build=$KAVRIN_BUILD
else
  build="$top/build/default"
  cmake --preset default >/dev/null
  cmake --build --preset default --target kavrin-plot >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=("now=$build/kavrin-plot")
[ -z "${KAVRIN_PLOT_BEFORE:-}" ] || programs+=("before=$KAVRIN_PLOT_BEFORE")

# One run: the wall time in milliseconds, the page left in $work.
run() {
  local start end
  start=$(date +%s%N)
  "$1" --widths "0.1..100x$2" "$top/examples/track.txt" >"$work/page.html"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

for count in 20 1000; do
  for program in "${programs[@]}"; do
    : >"$work/${program%%=*}.$count"
  done
  for ((round = 0; round < rounds; round++)); do
    # Each round runs every program once, so a busy spell falls on all.
    for program in "${programs[@]}"; do
      run "${program#*=}" "$count" >>"$work/${program%%=*}.$count"
    done
  done
  for program in "${programs[@]}"; do
    name=${program%%=*}
    run "${program#*=}" "$count" >/dev/null
    size=$(wc -c <"$work/page.html")
    sorted=$(sort -n "$work/$name.$count")
    median=$(awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.1f", v[m] / 1000 }' <<<"$sorted")
    fastest=$(awk 'NR == 1 { printf "%.1f", $1 / 1000 }' <<<"$sorted")
    printf '%-6s %4d widths: median %7s ms, fastest %7s ms, page %8d bytes\n' "$name" "$count" "$median" "$fastest" "$size"
  done
done
