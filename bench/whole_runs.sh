#!/usr/bin/env bash
# Times whole runs of the built program with hyperfine. Without a terminal
# the screen text is dropped; on one (here a pseudo-terminal made by script)
# the worst-case pass, 1300 points on one line, is dominated by its 842,000
# marks, each written to the terminal at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kavrin="$top/build/default/kavrin"
[ -x "$kavrin" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((i = 1; i <= 1300; i++)); do echo "$((i * 3)).125 $((i * 2)).5 0"; done > "$work/line.txt"
echo Ende >> "$work/line.txt"
hyperfine --warmup 1 \
  -n "example" "$kavrin $top/examples/coastline.txt $work/out1.txt 0.5" \
  -n "1300 points on one line" "$kavrin $work/line.txt $work/out2.txt 1" \
  -n "1300 points on one line, marks on a terminal" \
  "script -qec '$kavrin $work/line.txt $work/out3.txt 1' /dev/null > /dev/null"
