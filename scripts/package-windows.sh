#!/usr/bin/env bash
# Makes the Windows installer package <folder>/report-rule-installer-<version>.msi (the version
# is CMakeLists.txt's project version) from packaging/windows/ with msitools' wixl and msibuild,
# and prints its path. It brings <folder>/report-rule-installer.exe up to date first: in a
# folder that scripts/build-windows.sh has configured it builds only the program; elsewhere it
# runs scripts/build-windows.sh --no-tests there.
#
#   scripts/package-windows.sh [<folder>]     (default folder: build-windows)
#
# Every run makes a package with a product code of its own, which upgrades whichever build of
# the program is installed. RRI_PACKAGE_VERSION, when set, is the package's version instead of
# the project's (for testing upgrades; the program inside still says the project's). It installs nothing: it names what is missing, which
# scripts/install-deps.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
[[ $# -le 1 && ${1:-} != -* ]] || { echo "usage: scripts/package-windows.sh [<folder>]" >&2; exit 2; }

declare -A needed=([wixl]=wixl [msibuild]=msitools [msiinfo]=msitools [groff]=groff-base)
missing=()
for program in "${!needed[@]}"; do
  command -v "$program" >/dev/null || missing+=("${needed[$program]}")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "package-windows.sh: missing: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
  echo "package-windows.sh: scripts/install-deps.sh installs them" >&2
  exit 1
fi

if [[ -f $build/build.ninja ]]; then
  cmake --build "$build" --target report-rule-installer >/dev/null
else
  "$root/scripts/build-windows.sh" --no-tests "$build" >/dev/null
fi
version=$(sed -n 's/^project(report-rule-installer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
version=${RRI_PACKAGE_VERSION:-$version}
[[ -n $version ]] || { echo "package-windows.sh: no project version in CMakeLists.txt" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/report-rule-installer.exe" "$stage/"
# The manual page as plain UTF-8 text that Notepad reads: a byte-order mark, CR LF line ends,
# no terminal escapes or overstriking.
{
  printf '\xef\xbb\xbf'
  GROFF_NO_SGR=1 groff -man -Tutf8 -P-cbou "$root/docs/report-rule-installer.1" | sed 's/$/\r/'
} >"$stage/report-rule-installer.txt"

msi=$build/report-rule-installer-$version.msi
# wixl reads the files' sources relative to the working folder.
(cd "$stage" && wixl -a x64 -D Version="$version" -D ProgramPath=report-rule-installer.exe \
   -D ManualPath=report-rule-installer.txt -o package.msi \
   "$root/packaging/windows/report-rule-installer.wxs")
# What wixl has no element for. The PATH entry (Environment) and the store's permissions
# (MsiLockPermissionsEx) are tables of their own; the upgrade of a build of the same version,
# which each build is for the one before it, needs the Upgrade row that removes older builds to
# take in its own version too (msidbUpgradeAttributesVersionMaxInclusive, 512). That column is
# one of the table's keys, so the table is exported, changed and imported whole.
msiinfo export "$stage/package.msi" Upgrade | tr -d '\r' |
  awk -F'\t' 'BEGIN { OFS = "\t" }
              $7 == "WIX_UPGRADE_DETECTED" && $5 % 1024 < 512 { $5 += 512 }
              { print }' >"$stage/Upgrade.idt"
msibuild "$stage/package.msi" -i "$root/packaging/windows/Environment.idt"
msibuild "$stage/package.msi" -i "$root/packaging/windows/MsiLockPermissionsEx.idt"
msibuild "$stage/package.msi" -i "$stage/Upgrade.idt"
mv "$stage/package.msi" "$msi"
echo "$msi"
