#!/usr/bin/env bash
# Times whole runs of the built kavrin side by side with bench/whole_runs:
# 1300 points on one line (the worst case: nothing is kept, so every step
# re-tests every probe, some 842,000 distance tests and as many marks), a
# noisy 1300-point line and a three-point file, each on a pseudo-terminal
# and with no terminal, and the floor program that keeps the same promises
# about the output (bench/floor.cpp) on the three-point file. Prints medians
# and the ratios the speed targets are set on.
#
#   bench/whole_runs.sh [rounds]      (default 20)
#
# KAVRIN_BUILD names another build tree to time; by default the script
# builds and times build/default. KAVRIN_BEFORE names an earlier kavrin
# program, timed in the same rounds without a terminal, with the ratios of
# the two.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-20}
if [ -n "${KAVRIN_BUILD:-}" ]; then
  build=$KAVRIN_BUILD
else
  build="$top/build/default"
  cmake --preset default >/dev/null
  cmake --build --preset default --target kavrin whole_runs floor >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Deterministic: the same files every time.
awk 'BEGIN { for (i = 1; i <= 1300; i++) printf "%d.125 %d.5 0\r\n", i * 3, i * 2; print "Ende\r" }' > "$work/line.txt"
awk 'BEGIN { s = 12345
  for (i = 1; i <= 1300; i++) {
    s = (s * 1103515245 + 12345) % 2147483648; dx = s / 2147483648 - 0.5
    s = (s * 1103515245 + 12345) % 2147483648; dy = s / 2147483648 - 0.5
    printf "%.3f %.3f 0\r\n", 4512000 + i * 2.5 + dx * 3, 5678000 + i * 1.5 + dy * 3 }
  print "Ende\r" }' > "$work/noisy.txt"
printf '10 20 0\r\n30 45 0\r\n50 20 0\r\nEnde\r\n' > "$work/three.txt"

k="$build/kavrin"
f="$build/bench/floor"
# A kavrin case: name, pty|none, point file[, program]; width 1 throughout.
run() { printf '%s\t%s\t%s\t%s\t%s\t1\n' "$1" "$2" "${4:-$k}" "$work/$3.txt" "$work/$3.$2${4:+.before}.out"; }
{
  run 'line, pty' pty line
  run 'line, no terminal' none line
  run 'noisy, pty' pty noisy
  run 'noisy, no terminal' none noisy
  run 'three points, pty' pty three
  run 'three points, no terminal' none three
  printf 'floor, pty\tpty\t%s\t%s\t%s\n' "$f" "$work/three.txt" "$work/three.floor-pty.out"
  printf 'floor, no terminal\tnone\t%s\t%s\t%s\n' "$f" "$work/three.txt" "$work/three.floor-none.out"
  printf 'ratio\tline, pty\tline, no terminal\n'
  printf 'ratio\tnoisy, pty\tnoisy, no terminal\n'
  printf 'ratio\tthree points, no terminal\tfloor, no terminal\n'
  printf 'ratio\tthree points, pty\tfloor, pty\n'
  if [ -n "${KAVRIN_BEFORE:-}" ]; then
    run 'line, no terminal, before' none line "$KAVRIN_BEFORE"
    run 'noisy, no terminal, before' none noisy "$KAVRIN_BEFORE"
    run 'three points, no terminal, before' none three "$KAVRIN_BEFORE"
    printf 'ratio\tline, no terminal\tline, no terminal, before\n'
    printf 'ratio\tnoisy, no terminal\tnoisy, no terminal, before\n'
    printf 'ratio\tthree points, no terminal\tthree points, no terminal, before\n'
  fi
} | "$build/bench/whole_runs" "$rounds"
