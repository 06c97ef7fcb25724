#!/usr/bin/env bash
# The README's line that splits the touching fields of kavrin's output, run
# as printed on every shipped output and every output of the golden set
# (fields from 1e15 and from 1e36 up, negatives, touching values), with CR
# LF line ends as kavrin writes them and with the CRs dropped. Each point
# line must become "x y 0" whose x and y, put back in kavrin's fields (right-
# aligned in 10 characters, a blank before a positive exponent form), give
# the line again; "Ende" stays "Ende".
#
#   split_recipe_test.sh <README.md> <folder of outputs>...
set -euo pipefail
readme=$1
shift
folders=()
for folder in "$@"; do folders+=("$(realpath "$folder")"); done
recipe=$(awk '/^## Rules that bite$/ { inside = 1; next }
              inside && /^## / { exit }
              inside && /^```sh$/ { code = 1; next }
              code && /^```$/ { exit }
              code' "$readme")
[ -n "$recipe" ] || { echo "no split recipe in the README's Rules that bite" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
checked=0
for folder in "${folders[@]}"; do
  for output in "$folder"/*.out; do
    for ends in crlf lf; do
      if [ $ends = crlf ]; then cp "$output" out.txt; else tr -d '\r' <"$output" >out.txt; fi
      rm -f points.txt
      sh -c "$recipe"
      if ! problem=$(tr -d '\r' <"$output" | awk '
          function field(v) { return (v ~ /E/ && v !~ /^-/) ? " " v : v }
          function bad(what) { print what; wrong = 1; exit }
          NR == FNR { split_[FNR] = $0; n = FNR; next }
          {
            s = split_[FNR]
            if ($0 == "Ende") { if (s != "Ende") bad("line " FNR ": Ende became \"" s "\""); next }
            k = split(s, f, " ")
            if (k != 3 || f[3] != "0" || sprintf("%10s%10s", field(f[1]), field(f[2])) != $0)
              bad("line " FNR ": \"" $0 "\" became \"" s "\"")
          }
          END {
            if (!wrong && FNR != n) { print "the split has " n " lines, the output " FNR; wrong = 1 }
            exit wrong
          }' points.txt -); then
        echo "FAILED: $output ($ends): $problem"
        failed=1
      fi
      checked=$((checked + 1))
    done
  done
done
[ "$checked" -gt 0 ] || { echo "no outputs to split" >&2; exit 1; }
exit "$failed"
