#!/usr/bin/env bash
# kavrin-check against kavrins that are broken in one way each: the lines it
# prints, its status, and that its temporary folder is gone afterwards
# whatever the way out.
# Usage: kavrin_check_test.sh <kavrin-check> <kavrin> <golden folder>
set -euo pipefail
check=$1
kavrin=$2
golden=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# The case the broken kavrins get wrong, as the index names it.
victim=store_tie_in_distance
read -r _ width shows < <(grep "^$victim " "$golden/index.txt")
total=$(grep -c -v -e '^#' -e '^$' "$golden/index.txt")
others="$((total - 1)) of $total identical on this host"

# A kavrin that runs this build's kavrin, but does BROKEN instead for the
# victim's output file ($2).
broken() {
  local file=$work/$1
  printf '#!/bin/sh\ncase $2 in */%s.out) %s ;; esac\nexec "%s" "$@"\n' "$victim" "$2" "$kavrin" >"$file"
  chmod +x "$file"
  echo "$file"
}
flips=$(broken flips '"'"$kavrin"'" "$@" && printf X | dd of="$2" bs=1 conv=notrunc 2>/dev/null; exit')
fails=$(broken fails 'printf "Runtime error 205 at 0004:0040.\\r\\n"; exit 205')
writes_nothing=$(broken writes_nothing 'exit 0')
# Ends kavrin-check by SIGTERM in the middle of its cases.
signals=$(broken signals 'kill -TERM "$(cat '"$work"'/check.pid)"; exit 0')
printf 'not a program\n' >"$work/plain"
printf '\177ELF\002\001\001\000garbage' >"$work/other_machine"
chmod +x "$work/other_machine"

# name | program | expected status | expected standard output | expected start of standard error
cases=(
  "this build's kavrin|$kavrin|0|$total of $total identical on this host|"
  "a kavrin that changes one output byte|$flips|1|$victim, width $width: the output differs -- $shows
$others|"
  "a kavrin that fails on one case|$fails|1|$victim, width $width: status 205, Runtime error 205 at 0004:0040. -- $shows
$others|"
  "a kavrin that writes no output for one case|$writes_nothing|1|$victim, width $width: no output file -- $shows
$others|"
  "no such program|$work/missing|2||kavrin-check: $work/missing cannot be run"
  "a file that is not executable|$work/plain|2||kavrin-check: $work/plain cannot be run"
  "a program of another machine|$work/other_machine|2||kavrin-check: $work/other_machine cannot be run"
  "a program that is not kavrin|$(type -P true)|2||kavrin-check: $(type -P true) is not kavrin"
  "ended by SIGTERM|$signals|143||"
)

for row in "${cases[@]}"; do
  IFS='|' read -r -d '' name program status expected_out expected_err < <(printf '%s\0' "$row")
  rm -rf "$work/tmp"
  mkdir "$work/tmp"
  got=0
  TMPDIR=$work/tmp sh -c 'echo $$ >"$1/check.pid"; shift; exec sh "$@"' sh "$work" \
    "$check" --kavrin "$program" --golden "$golden" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" -eq "$status" ] || fail "$name: status $got, expected $status"
  [ "$(cat "$work/out")" = "$expected_out" ] || fail "$name: printed '$(cat "$work/out")'"
  case $(cat "$work/err") in
    "$expected_err"*) ;;
    *) fail "$name: said '$(cat "$work/err")' on standard error" ;;
  esac
  [ -z "$(ls -A "$work/tmp")" ] || fail "$name: left $(ls -A "$work/tmp") behind"
done

# --help and --version: on standard output, status 0, no kavrin run.
usage="usage: kavrin-check [--kavrin PROGRAM] [--golden FOLDER]"
for option in --help --version; do
  got=0
  out=$(sh "$check" "$option" --kavrin "$work/missing" 2>"$work/err") || got=$?
  case $option in
    --help) [[ ${out%%$'\n'*} == "$usage" && $out == *"man kavrin-check"* ]] && shown=yes || shown=no ;;
    --version) [[ $out =~ ^kavrin-check\ [0-9]+\.[0-9]+\.[0-9]+$ ]] && shown=yes || shown=no ;;
  esac
  [ "$got" -eq 0 ] && [ "$shown" = yes ] && [ ! -s "$work/err" ] ||
    fail "$option: status $got, printed '$out', said '$(cat "$work/err")'"
done

got=0
sh "$check" --kavrin >"$work/out" 2>"$work/err" || got=$?
[ "$got" -eq 2 ] && [ "$(cat "$work/err")" = "$usage" ] ||
  fail "an option without its value: status $got, said '$(cat "$work/err")'"
exit "$failed"
