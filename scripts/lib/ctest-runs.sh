# Sourced by the scripts that run the test suite. run_tests PRESET runs the
# CTest suite of a preset with $jobs jobs and keeps the names of the tests
# it skipped, with why, since a skip counts as passed in ctest's summary;
# all_passed then prints the closing line with them.
skipped=()
run_tests() {
  local log status=0 name
  log=$(mktemp)
  ctest --preset "$1" -j "$jobs" | tee "$log" || status=$?
  while IFS= read -r name; do
    skipped+=("$name ($1: $(skip_reason "build/$1/Testing/Temporary/LastTest.log" "$name"))")
  done < <(sed -n "/^The following tests did not run:/,/^\$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)\$/\1/p" "$log")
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
  if [ ${#skipped[@]} -eq 0 ]; then
    echo "all tests passed"
  else
    local names
    names=$(printf ', %s' "${skipped[@]}")
    echo "all tests passed, ${#skipped[@]} skipped: ${names:2}"
  fi
}
