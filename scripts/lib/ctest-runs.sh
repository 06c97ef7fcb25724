# Sourced by the scripts that run the test suite. run_tests PRESET runs the
# CTest suite of a preset with $jobs jobs and keeps the names of the tests
# it skipped, with why, since a skip counts as passed in ctest's summary,
# and of the tests that passed only when run a second time (a preset that
# repeats a failed test), since ctest's summary does not tell them apart
# either; all_passed then prints the closing line with them.
skipped=()
repeated=()
run_tests() {
  local log status=0 name
  log=$(mktemp)
  ctest --preset "$1" -j "$jobs" | tee "$log" || status=$?
  while IFS= read -r name; do
    skipped+=("$name ($1: $(skip_reason "build/$1/Testing/Temporary/LastTest.log" "$name"))")
  done < <(sed -n "/^The following tests did not run:/,/^\$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)\$/\1/p" "$log")
  # A second run's line has no "n/m" before "Test #": it follows a failure.
  while IFS= read -r name; do
    repeated+=("$name ($1)")
  done < <(sed -n 's/^[[:space:]]\{1,\}Test  *#[0-9]*: \([^ ]*\) \.* *Passed .*/\1/p' "$log")
  rm -f "$log"
  return "$status"
}

# Why a test skipped, from its output in ctest's log: the message after
# GoogleTest's "Skipped" line, or else the first line a test script printed
# before it exited with the skip status.
skip_reason() {  # log name
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Testing: / { test = substr($0, index($0, "Testing: ") + 9); next }
    test != name { next }
    /^Output:$/ { output = 1; getline; next }  # and the line of dashes under it
    output && /^<end of output>$/ { exit }
    output && after && NF { said = $0; exit }
    output && /: Skipped$/ { after = 1; said = ""; next }
    output && !after && NF && said == "" { said = $0 }
    END { print (said == "" ? "no reason given" : said) }' "$1"
}

all_passed() {
  local line="all tests passed" names
  if [ ${#skipped[@]} -ne 0 ]; then
    names=$(printf ', %s' "${skipped[@]}")
    line+=", ${#skipped[@]} skipped: ${names:2}"
  fi
  if [ ${#repeated[@]} -ne 0 ]; then
    names=$(printf ', %s' "${repeated[@]}")
    line+="; ${#repeated[@]} passed only on a second run: ${names:2}"
  fi
  echo "$line"
}
