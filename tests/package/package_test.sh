#!/usr/bin/env bash
# Makes the Debian packages of a build, unpacks them into a temporary root
# and runs what they installed. kavrin: every installed example through the
# installed kavrin against its installed reduced output, the installed
# kavrin-plot on one of them, and the manual pages through man and groff
# where they exist; its copyright file is Debian's machine-readable form of
# LICENSE. libkavrin-dev: a program built against it with find_package and
# with pkg-config (tests/library/consumer_test.sh). python3-kavrin, where
# the build has the module: the module imported from there by the Python it
# was built for, thinning a line.
# Usage: package_test.sh <cpack> <build folder> <LICENSE> <cmake> <c++ compiler> <flags> <python or "">.
# Exits 77 (skipped) without dpkg-deb. The programs of a build for another
# machine run under the emulator KAVRIN_EMULATOR names; a sanitized module
# is loaded with the runtime KAVRIN_PYTHON_PRELOAD names.
set -euo pipefail
cpack=$1
build=$2
license=$3
cmake=$4
cxx=$5
flags=$6
python=$7
here=$(cd "$(dirname "$0")" && pwd)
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
packages=(kavrin libkavrin-dev)
[ -z "$python" ] || packages+=(python3-kavrin)
made=$(cd "$work/cpack" && ls -- *.deb)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
architecture=$(dpkg-deb -f "$work/cpack/$(head -n 1 <<<"$made")" Architecture)
expected=$(for p in "${packages[@]}"; do echo "${p}_${version}_$architecture.deb"; done | sort)
[ "$made" = "$expected" ] || { printf 'FAILED: cpack made\n%s\nnot\n%s\n' "$made" "$expected"; exit 1; }
deb=$work/cpack/kavrin_${version}_$architecture.deb

for p in "${packages[@]}"; do
  for field in Package Version Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$work/cpack/${p}_${version}_$architecture.deb" "$field")" ] ||
      fail "no $field in the control file of $p"
  done
  dpkg-deb -x "$work/cpack/${p}_${version}_$architecture.deb" "$work/root"
  [ -f "$work/root/usr/share/doc/$p/copyright" ] || fail "$p has no share/doc/$p/copyright"
done
usr=$work/root/usr

# The command line's package holds the commands and their files alone.
others=$(dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/(include|lib)\// { print $6 }')
[ -z "$others" ] || fail "the kavrin package holds the library's or the module's files: $others"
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
# libkavrin-dev: a program of its own built against the unpacked package.
if ! consumer=$(bash "$here/../library/consumer_test.sh" --installed="$usr" "$cmake" "$cxx" "$flags" 2>&1); then
  fail "a program on libkavrin-dev: $consumer"
fi

# python3-kavrin: imported from the unpacked package, not from the build.
if [ -n "$python" ]; then
  site=$usr/lib/python3/dist-packages
  for f in __init__.py __init__.pyi py.typed; do
    [ -f "$site/kavrin/$f" ] || fail "python3-kavrin lacks kavrin/$f"
  done
  depends=$(dpkg-deb -f "$work/cpack/python3-kavrin_${version}_$architecture.deb" Depends)
  for needed in "python3 (>= " "python3 (<< " python3-numpy; do
    [[ "$depends" == *"$needed"* ]] || fail "python3-kavrin's Depends ($depends) lacks $needed"
  done
  if thinned=$(cd "$work" && LD_PRELOAD=${KAVRIN_PYTHON_PRELOAD:-} ASAN_OPTIONS=detect_leaks=0 PYTHONPATH="$site" \
                 PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, kavrin
assert kavrin.__file__.startswith(sys.argv[1]), kavrin.__file__
print(*kavrin.thin([(0, 0), (10, 0), (20, 0.5), (30, 0), (40, 5), (50, 20), (60, 35)], 1.0))' "$site" 2>&1); then
    [ "$thinned" = "0 1 3 4 6" ] || fail "the packaged module kept $thinned, not 0 1 3 4 6"
  else
    fail "the packaged module: $thinned"
  fi
fi
exit "$failed"
