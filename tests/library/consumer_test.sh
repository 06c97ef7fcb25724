#!/usr/bin/env bash
# Installs the library (the component "dev") of a build into a temporary
# prefix and builds a small program against that prefix alone, once with
# CMake's find_package(kavrin) and once with pkg-config, and runs both.
#
#   consumer_test.sh <build folder> <cmake> <c++ compiler> [flags]
#   consumer_test.sh --installed=<prefix> <cmake> <c++ compiler> [flags]
#
# The second form builds against a library already installed under the
# prefix (the package test's unpacked libkavrin-dev).
#
# `flags` are added to every compile and link (a sanitizer's runtime, or
# -static for a program of another machine, which then runs under the
# emulator KAVRIN_EMULATOR names). A toolchain file, if the build has one,
# comes in KAVRIN_TOOLCHAIN.
set -euo pipefail
build=$1
cmake=$2
cxx=$3
flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
read -ra emulator <<<"${KAVRIN_EMULATOR:-}"
command -v pkg-config >/dev/null || { echo "pkg-config is missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failed=0
fail() { echo "FAILED: $*"; failed=1; }
expected="0 1 3 4 6 error 205"

if [[ "$build" == --installed=* ]]; then
  prefix=${build#--installed=}
else
  "$cmake" --install "$build" --prefix "$prefix" --component dev >"$work/install.log" ||
    { cat "$work/install.log"; exit 1; }
fi

toolchain=()
# A toolchain that finds packages only under its target's root still looks
# below the staging prefix.
[ -z "${KAVRIN_TOOLCHAIN:-}" ] || toolchain=("-DCMAKE_TOOLCHAIN_FILE=$KAVRIN_TOOLCHAIN" "-DCMAKE_STAGING_PREFIX=$prefix")
if "$cmake" -S "$here/consumer" -B "$work/cmake" -G Ninja "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
     >"$work/cmake.log" 2>&1 &&
   "$cmake" --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
  got=$("${emulator[@]}" "$work/cmake/consumer")
  [ "$got" = "$expected" ] || fail "find_package: the consumer printed '$got', not '$expected'"
else
  cat "$work/cmake.log"
  fail "find_package: the consumer did not build"
fi

pc=$(find "$prefix" -name kavrin.pc)
[ -n "$pc" ] || fail "no kavrin.pc installed"
if [ -n "$pc" ]; then
  export PKG_CONFIG_PATH=$(dirname "$pc")
  # Word splitting wanted: the flags are separate words.
  # shellcheck disable=SC2046
  if "$cxx" -std=c++20 $flags "$here/consumer/consumer.cpp" -o "$work/pc-consumer" \
       $(pkg-config --cflags --libs kavrin) >"$work/pc.log" 2>&1; then
    got=$("${emulator[@]}" "$work/pc-consumer")
    [ "$got" = "$expected" ] || fail "pkg-config: the consumer printed '$got', not '$expected'"
  else
    cat "$work/pc.log"
    fail "pkg-config: the consumer did not build"
  fi
fi
[ "$failed" -eq 0 ] && echo "find_package and pkg-config consumers built and ran"
exit "$failed"
