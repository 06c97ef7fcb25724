# Sourced by the scripts that run the test suite. run_tests PRESET runs the
# CTest suite of a preset with $jobs jobs and keeps the names of the tests
# it skipped, since a skip counts as passed in ctest's summary; all_passed
# then prints the closing line with them.
skipped=()
run_tests() {
  local log status=0
  log=$(mktemp)
  ctest --preset "$1" -j "$jobs" | tee "$log" || status=$?
  mapfile -t -O ${#skipped[@]} skipped < <(
    sed -n "/^The following tests did not run:/,/^\$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)\$/\1 ($1)/p" "$log")
  rm -f "$log"
  return "$status"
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
