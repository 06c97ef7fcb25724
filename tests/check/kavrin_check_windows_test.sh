#!/usr/bin/env bash
# The Windows kavrin-check under wine against kavrins that are broken in one
# way each (batch files in front of this build's kavrin.exe): the lines it
# prints, its status, and that it leaves nothing in the temporary folder,
# also when Ctrl-C ends it.
# Usage: kavrin_check_windows_test.sh <wine> <kavrin-check.exe> <kavrin.exe> <golden folder>
set -euo pipefail
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND (status $?)"' ERR
wine=$1
check=$2
kavrin=$3
golden=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
winpath() { "$wine" winepath -w "$1" 2>/dev/null; }

victim=store_tie_in_distance
read -r _ width shows < <(grep "^$victim " "$golden/index.txt")
total=$(grep -c -v -e '^#' -e '^$' "$golden/index.txt")
others="$((total - 1)) of $total identical on this host"
kavrin_w=$(winpath "$kavrin")
other_out=$(winpath "$golden/store_tie_in_coordinates.out")

# A kavrin that runs this build's kavrin, but does BROKEN instead for the
# victim's output file (%2).
broken() {
  local file=$work/$1.cmd
  printf '@echo off\r\nif /i "%%~n2"=="%s" (\r\n%s\r\n)\r\n"%s" %%*\r\nexit /b %%errorlevel%%\r\n' \
    "$victim" "$2" "$kavrin_w" >"$file"
  winpath "$file"
}
flips=$(broken flips "\"$kavrin_w\" %*
copy /y \"$other_out\" %2 >nul
exit /b 0")
fails=$(broken fails 'echo Runtime error 205 at 0004:0040.
exit /b 205')
writes_nothing=$(broken writes_nothing 'exit /b 0')
# Says that it has begun, then waits until Ctrl-C ends kavrin-check.
waits=$(broken waits "echo. > \"$(winpath "$work")\\begun\"
:wait
goto wait")
printf 'not a program\n' >"$work/plain.exe"

temporary=$(winpath "$work") # where kavrin-check's own folders would be seen
leftovers() {
  local temp
  temp=$("$wine" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
  temp=$("$wine" winepath -u "$temp" 2>/dev/null)
  find "$temp" -maxdepth 1 \( -name 'kavrin-check.*' -o -name 'kvc*.tmp' \) -newer "$work/start" -printf '%f\n'
}

# name | program | expected status | expected standard output | expected start of standard error
cases=(
  "this build's kavrin|$kavrin_w|0|$total of $total identical on this host|"
  "a kavrin that changes its output for one case|$flips|1|$victim, width $width: the output differs -- $shows
$others|"
  "a kavrin that fails on one case|$fails|1|$victim, width $width: status 205, Runtime error 205 at 0004:0040. -- $shows
$others|"
  "a kavrin that writes no output for one case|$writes_nothing|1|$victim, width $width: no output file -- $shows
$others|"
  "no such program|$temporary\\missing.exe|2||kavrin-check: $temporary\\missing.exe cannot be run (status 127)"
  "a file that is not a program|$temporary\\plain.exe|2||kavrin-check: $temporary\\plain.exe cannot be run (status 126)"
)

touch "$work/start"
for row in "${cases[@]}"; do
  IFS='|' read -r -d '' name program status expected_out expected_err < <(printf '%s\0' "$row")
  got=0
  "$wine" "$check" --kavrin "$program" --golden "$golden" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" -eq "$status" ] || fail "$name: status $got, expected $status"
  [ "$(cat "$work/out")" = "$expected_out" ] || fail "$name: printed '$(cat "$work/out")'"
  case $(cat "$work/err") in
    "$expected_err"*) ;;
    *) fail "$name: said '$(cat "$work/err")' on standard error" ;;
  esac
done

# Ctrl-C while kavrin runs: status 130, the folder of outputs gone.
"$wine" "$check" --kavrin "$waits" --golden "$golden" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 300); do [ -e "$work/begun" ] && break; sleep 0.1; done
[ -e "$work/begun" ] || fail "the waiting kavrin never began"
kill -INT "$pid"
got=0
wait "$pid" || got=$?
[ "$got" -eq 130 ] || fail "Ctrl-C: status $got, expected 130"

left=$(leftovers)
[ -z "$left" ] || fail "left $left behind"

# --help and --version: on standard output, status 0, no kavrin run.
usage="usage: kavrin-check [--kavrin PROGRAM] [--golden FOLDER]"
for option in --help --version; do
  got=0
  out=$("$wine" "$check" "$option" --kavrin "$temporary\\missing.exe" 2>"$work/err" | tr -d '\r') || got=$?
  case $option in
    --help) [[ ${out%%$'\n'*} == "$usage" && $out == *"man kavrin-check"* ]] && shown=yes || shown=no ;;
    --version) [[ $out =~ ^kavrin-check\ [0-9]+\.[0-9]+\.[0-9]+$ ]] && shown=yes || shown=no ;;
  esac
  [ "$got" -eq 0 ] && [ "$shown" = yes ] && [ ! -s "$work/err" ] ||
    fail "$option: status $got, printed '$out', said '$(cat "$work/err")'"
done

got=0
"$wine" "$check" --kavrin >"$work/out" 2>"$work/err" || got=$?
[ "$got" -eq 2 ] && [ "$(cat "$work/err")" = "usage: kavrin-check [--kavrin PROGRAM] [--golden FOLDER]" ] ||
  fail "an option without its value: status $got, said '$(cat "$work/err")'"
exit "$failed"
