#!/usr/bin/env bash
# Makes the Debian package of a build, unpacks it into a temporary root and
# runs what it installed: every installed example through the installed
# kavrin against its installed reduced output, the installed kavrin-plot on
# one of them, and the manual pages through man and groff where they exist;
# its copyright file is Debian's machine-readable form of LICENSE.
# Usage: package_test.sh <cpack> <build folder> <LICENSE>. Exits 77 (skipped) without
# dpkg-deb. The programs of a build for another machine run under the
# emulator KAVRIN_EMULATOR names.
set -euo pipefail
cpack=$1
build=$2
license=$3
read -ra emulator <<<"${KAVRIN_EMULATOR:-}"
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is missing: no Debian package to test"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAILED: cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}

for field in Package Version Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field in the control file"
done

dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
for f in bin/kavrin bin/kavrin-plot share/man/man1/kavrin.1.gz share/man/man1/kavrin-plot.1.gz \
         bin/kavrin-check share/man/man1/kavrin-check.1.gz share/kavrin/check/index.txt \
         share/doc/kavrin/README.md share/doc/kavrin/docs/track.png share/doc/kavrin/examples/coastline.txt; do
  [ -f "$usr/$f" ] || fail "$f is not installed"
done
for f in bin/kavrin bin/kavrin-plot bin/kavrin-check; do
  [ -x "$usr/$f" ] || fail "$f is not executable"
done

# The copyright file: the format's line, one paragraph for all files with
# LICENSE's holder, and LICENSE's text as the continuation lines of its
# licence field (a blank in front of each, " ." for an empty line).
copyright=$usr/share/doc/kavrin/copyright
if [ -f "$copyright" ]; then
  holder=$(sed -n 's/^Copyright (c) //p' "$license")
  expected=$(printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
             printf 'Upstream-Name: kavrin\n\nFiles: *\nCopyright: %s\nLicense: Expat\n' "$holder"
             sed -n '/^Permission is hereby granted/,$p' "$license" | sed 's/^$/./; s/^/ /')
  [ -n "$holder" ] && [ "$(cat "$copyright")" = "$expected" ] ||
    fail "share/doc/kavrin/copyright is not LICENSE in Debian's copyright format: $(diff <(echo "$expected") "$copyright")"
else
  fail "share/doc/kavrin/copyright is not installed"
fi

# The package is for the machine its programs are built for, and depends on
# the C and C++ runtime exactly when one of them is linked at run time.
architecture=$(dpkg-deb -f "$deb" Architecture)
depends=$(dpkg-deb -f "$deb" Depends)
dynamic=()
for f in bin/kavrin bin/kavrin-plot; do
  headers=$(LC_ALL=C readelf -hlW "$usr/$f")
  case $(sed -n 's/^ *Machine: *//p' <<<"$headers") in
    "Advanced Micro Devices X86-64") machine=amd64 ;;
    AArch64) machine=arm64 ;;
    *) machine="an unknown machine" ;;
  esac
  [ "$machine" = "$architecture" ] || fail "$f is built for $machine, the package is for $architecture"
  ! grep -q "program interpreter" <<<"$headers" || dynamic+=("$f")
done
if [ ${#dynamic[@]} -gt 0 ]; then
  for lib in libc6 libstdc++6; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends ($depends) lacks $lib, which ${dynamic[*]} need"
  done
else
  [ -z "$depends" ] || fail "Depends ($depends) names libraries, but every program is linked statically"
fi

# No terminal of its own: the screen text is then dropped, not shown to
# whoever runs the tests.
examples=$usr/share/doc/kavrin/examples
ran=0
for expected in "$examples"/*.w*.out; do
  name=$(basename "$expected" .out)   # contour.w1
  points="$examples/${name%.w*}.txt"
  width=${name##*.w}
  status=0
  (cd "$work" && setsid -w "${emulator[@]}" "$usr/bin/kavrin" "$points" "$name.out" "$width" >"$name.stdout") || status=$?
  [ "$status" -eq 0 ] || fail "kavrin on $name: status $status"
  cmp -s "$work/$name.out" "$expected" || fail "kavrin on $name: the output differs from $expected"
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || fail "no installed example with a reduced output"

if "${emulator[@]}" "$usr/bin/kavrin-plot" "$examples/contour.txt" "$examples/contour.w1.out" >"$work/contour.svg"; then
  [ "$(head -c 5 "$work/contour.svg")" = "<?xml" ] || fail "kavrin-plot wrote no SVG"
else
  fail "kavrin-plot on contour: status $?"
fi

# kavrin-check finds the kavrin beside it and its golden set on its own. A
# kavrin for another machine it is given: a script that runs it under the
# emulator.
check=("$usr/bin/kavrin-check")
if [ ${#emulator[@]} -gt 0 ]; then
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${emulator[*]}" "$usr/bin/kavrin" >"$work/kavrin-emulated"
  chmod +x "$work/kavrin-emulated"
  check+=(--kavrin "$work/kavrin-emulated")
fi
if checked=$("${check[@]}" 2>&1); then
  [[ "$checked" == *" identical on this host" ]] || fail "kavrin-check said: $checked"
else
  fail "kavrin-check: status $?: $checked"
fi

for page in kavrin kavrin-plot kavrin-check; do
  gzip -t "$usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
  if command -v man >/dev/null; then
    found=$(MANPATH="$usr/share/man" man -w "$page" 2>/dev/null || true)
    [ "$found" = "$usr/share/man/man1/$page.1.gz" ] || fail "man finds '$found' for $page"
  fi
  if command -v groff >/dev/null; then
    warnings=$(gzip -dc "$usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page.1.gz renders with: $warnings"
  fi
done
exit "$failed"
