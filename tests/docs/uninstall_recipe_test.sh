#!/usr/bin/env bash
# The README's recipe for removing what `cmake --install` put in place, run
# on an install into a temporary /usr/local: no file of kavrin's and no
# folder named for it may be left.
#
#   uninstall_recipe_test.sh <cmake> <build folder> <README.md>
set -euo pipefail
cmake=$1
build=$2
readme=$3
recipe=$(awk '/^## Uninstall$/ { inside = 1; next }
              inside && /^## / { exit }
              inside && /^```sh$/ { code = 1; next }
              code && /^```$/ { code = 0; next }
              code && (/^xargs .* rm / || /rmdir /)' "$readme")
[ -n "$recipe" ] || { echo "no uninstall recipe in the README" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr/local
mkdir "$work/home"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
cp "$build/install_manifest.txt" "$work/home/kavrin-installed.txt"
[ -n "$(find "$prefix" -type f)" ] || { echo "the install put no file under $prefix" >&2; exit 1; }

HOME=$work/home sh -c "${recipe//\/usr\/local/$prefix}"

left=$(find "$prefix" -type f -o -name '*kavrin*')
[ -z "$left" ] || { printf 'left after the recipe:\n%s\n' "$left" >&2; exit 1; }
