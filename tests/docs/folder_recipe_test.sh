#!/usr/bin/env bash
# The README's recipe for thinning a folder, run as printed on a folder
# whose names hold blanks and a line end, with one file that fails; then
# with a width of 1,5, with which no file gets an output, older outputs in
# place: each is reported.
#
#   folder_recipe_test.sh <kavrin> <README.md>
set -euo pipefail
kavrin=$1
readme=$2
recipe=$(awk '/^## Many files at once/ { inside = 1 }
              inside && /^```sh$/ { code = 1; next }
              code && /^```$/ { exit }
              code { print }' "$readme")
[ -n "$recipe" ] || { echo "no recipe in the README" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
if [ -n "${KAVRIN_EMULATOR:-}" ]; then
  # A build for another machine: the recipe's kavrin runs under its emulator.
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$KAVRIN_EMULATOR" "$(realpath "$kavrin")" > "$work/bin/kavrin"
  chmod +x "$work/bin/kavrin"
else
  ln -s "$(realpath "$kavrin")" "$work/bin/kavrin"
fi
cd "$work"
printf '0 0 0\r\n10 0 0\r\n20 0.5 0\r\n30 0 0\r\n40 5 0\r\nEnde\r\n' > 'with blank.txt'
printf '1 1 0\r\n2 2 0\r\n3 3 0\r\n4 4 0\r\n' > "$(printf 'line\nend.txt')"
printf '1 1 0\r\n2e39 2 0\r\n' > 'too large.txt'

status=0
PATH="$work/bin:$PATH" sh -c "$recipe" 2> errors || status=$?

fail() { echo "$1" >&2; cat errors >&2; exit 1; }
[ "$status" -ne 0 ] || fail "a failed file left the status 0"
[ "$(cat errors)" = "./too large.txt: status 205 Runtime error 205 at 0003:0020." ] || fail "the failure report is not as in the README"
for name in 'with blank.txt' "$(printf 'line\nend.txt')"; do
  setsid -w "$work/bin/kavrin" "$name" expected.out 1 > /dev/null
  cmp "thinned/$name" expected.out || fail "thinned/$name is not kavrin's output"
done
[ ! -e 'thinned/too large.txt' ] || fail "the failed file has an output"

comma=$(sed 's|"thinned/$1" 1 |"thinned/$1" 1,5 |' <<<"$recipe")
[ "$comma" != "$recipe" ] || fail "the recipe's width is not where this test changes it"
cp thinned/'with blank.txt' older.out
status=0
PATH="$work/bin:$PATH" sh -c "$comma" 2> errors || status=$?
[ "$status" -eq 123 ] || fail "files without an output left the status $status"
expected=$(for name in 'too large.txt' 'with blank.txt' "$(printf 'line\nend.txt')"; do
             printf './%s: status 0 keine Reduzierung, da keine kanalbreite\n' "$name"
           done | sort)
[ "$(sort errors)" = "$expected" ] || fail "the files without an output are not each reported"
cmp -s thinned/'with blank.txt' older.out || fail "the older output was changed"
