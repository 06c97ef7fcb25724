#!/usr/bin/env bash
# Makes the Windows installer from the ZIP package: its files listed by
# wixl-heat, then wixl with cmake/kavrin.wxs.
# Usage: windows-msi.sh ZIP MSI VERSION
set -euo pipefail
zip=$1
msi=$2
version=$3
wxs=$(cd "$(dirname "$0")" && pwd)/kavrin.wxs
msi=$(cd "$(dirname "$msi")" && pwd)/$(basename "$msi")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
unzip -q "$zip" -d "$stage"
root=$(find "$stage" -mindepth 1 -maxdepth 1 -type d)
files=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
printf '%s\n' "$files" | wixl-heat --prefix '' --var var.SourceDir --component-group KavrinFiles \
  --directory-ref INSTALLDIR --win64 >"$stage/files.wxs"
# wixl finds the files by paths relative to where it runs.
(cd "$root" && wixl --arch x64 -D SourceDir=. -D Version="$version" -D Win64=yes -o "$msi" "$wxs" "$stage/files.wxs")
# wixl has no Environment element: the rows that put bin\ at the end of the
# system's PATH on install, and take it away on removal, are added here,
# with the actions that apply them in their usual places.
msibuild "$msi" \
  -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)" \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('KavrinPath', '=-*PATH', '[~];[INSTALLDIR]bin', 'KavrinOnPath')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
