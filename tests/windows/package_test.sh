#!/usr/bin/env bash
# The Windows packages: the ZIP file holds what a user needs, and its
# kavrin-check finds everything from where it was unpacked; the installer,
# installed under wine into a new prefix (a Windows with nothing installed),
# puts the programs into Program Files and on the PATH, where kavrin-check
# finds every golden case identical, and removing it takes all away again.
# Usage: package_test.sh <wine> <build folder> <version>
set -euo pipefail
wine=$1
build=$2
version=$3
name=kavrin-$version-win64

work=$(mktemp -d)
prefix=$work/prefix
cleanup() {
  WINEPREFIX=$prefix "$(dirname "$wine")/wineserver64" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cmake --build "$build" --target kavrin_packages >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
zip=$build/$name.zip
msi=$build/$name.msi
[ -f "$zip" ] && [ -f "$msi" ] || { echo "FAILED: no $zip or $msi"; exit 1; }

unzip -q "$zip" -d "$work/unpacked"
listed=$(cd "$work/unpacked/$name" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
source=$(cd "$(dirname "$0")/../.." && pwd)
expected=$(
  printf '%s\n' bin/kavrin.exe bin/kavrin-plot.exe bin/kavrin-check.exe doc/README.md doc/LICENSE \
    doc/manual/kavrin.txt doc/manual/kavrin-plot.txt doc/manual/kavrin-check.txt \
    doc/docs/track.png doc/docs/track-widths.png
  (cd "$source/src/check/golden" && find . -type f | sed 's|^\./|share/kavrin/check/|')
  (cd "$source/examples" && find . -type f | sed 's|^\./|doc/examples/|')
)
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the ZIP file holds $(diff <(echo "$expected") <(echo "$listed") | grep '^[<>]' | tr '\n' ' ')"
grep -q '^NAME' "$work/unpacked/$name/doc/manual/kavrin.txt" || fail "kavrin.txt is not the manual page as text"

# Unpacked anywhere, kavrin-check finds kavrin and the golden set from itself.
got=$("$wine" "$work/unpacked/$name/bin/kavrin-check.exe" 2>&1) || fail "the unpacked kavrin-check: status $?"
total=$(grep -c -v -e '^#' -e '^$' "$source/src/check/golden/index.txt")
[ "$got" = "$total of $total identical on this host" ] || fail "the unpacked kavrin-check said '$got'"

export WINEPREFIX=$prefix
"$wine" wineboot --init >/dev/null 2>&1
"$wine" msiexec /i "$("$wine" winepath -w "$msi" 2>/dev/null)" /qn ||
  fail "msiexec /i: status $?"
installed="$prefix/drive_c/Program Files/kavrin"
for file in bin/kavrin.exe bin/kavrin-plot.exe bin/kavrin-check.exe share/kavrin/check/index.txt doc/README.md; do
  [ -f "$installed/$file" ] || fail "the installer put no $file into Program Files\\kavrin"
done
# From another folder, as a user at a new prompt: the PATH finds them.
mkdir "$work/elsewhere"
cp "$source/examples/track.txt" "$work/elsewhere/"
got=$(cd "$work/elsewhere" && "$wine" cmd /c kavrin-check 2>&1 | tr -d '\r') || fail "kavrin-check on the PATH: status $?"
[ "$got" = "$total of $total identical on this host" ] || fail "the installed kavrin-check said '$got'"
(cd "$work/elsewhere" && "$wine" cmd /c kavrin track.txt track.out 5 >/dev/null 2>&1) || fail "kavrin on the PATH: status $?"
cmp -s "$work/elsewhere/track.out" "$source/examples/track.w5.out" || fail "the installed kavrin wrote another track.out"

"$wine" msiexec /x "$("$wine" winepath -w "$msi" 2>/dev/null)" /qn || fail "msiexec /x: status $?"
[ ! -e "$installed" ] || fail "Program Files\\kavrin is still there after the removal"
path=$("$wine" cmd /c 'echo %PATH%' 2>/dev/null | tr -d '\r')
case $path in *kavrin*) fail "the PATH still names kavrin after the removal: $path" ;; esac
exit "$failed"
