#!/usr/bin/env bash
# The Windows installer package, as an administrator gets it: made by scripts/package-windows.sh
# from the Windows build, its tables read with msiinfo, then installed, upgraded and uninstalled
# by Wine's msiexec in the Wine prefix that runs the Windows suites ($WINEPREFIX), the installed
# program run by its path and by its name through PATH on the example machine. ctest holds the
# prefix's Windows folder for it (the client INI there is written and put back).
#
#   msi_test.sh <Windows build folder> <source folder>
set -euo pipefail
build=$1
source=$2

fail() {
  echo "$*" >&2
  exit 1
}

prefix=${WINEPREFIX:-$HOME/.wine}
drive_c=$prefix/drive_c
windows_ini=$drive_c/windows/ORVClient.INI
program_folder=$drive_c/Program\ Files/Tessaly
store=$drive_c/ProgramData/Tessaly/shared
work=$(mktemp -d)
saved_ini=$work/saved-ORVClient.INI
data_was_there=0
[[ -e $drive_c/ProgramData/Tessaly ]] && data_was_there=1
[[ -f $windows_ini ]] && cp "$windows_ini" "$saved_ini"
# A failed run uninstalls what it installed, so that the next run starts from the prefix as it
# was (a newer version left installed would refuse the first package).
cleanup() {
  if [[ $1 -ne 0 ]]; then
    for package in "$work/newer.msi" "${rebuilt:-}" "$work/first.msi"; do
      [[ -f $package ]] && wine msiexec /x "$(winepath -w "$package")" /qn >/dev/null 2>&1 </dev/null
    done
  fi
  if [[ -f $saved_ini ]]; then cp "$saved_ini" "$windows_ini"; else rm -f "$windows_ini"; fi
  # The documents that uninstalling leaves are the test's own.
  [[ $data_was_there -eq 1 ]] || rm -rf "$drive_c/ProgramData/Tessaly"
  rm -rf "$work"
}
trap 'cleanup $?' EXIT

# Wine's helper processes may keep a pipe open after a program ends: output goes to files.
wine_out() {  # wine_out <output file> <program> <argument>...
  local output=$1; shift
  wine "$@" >"$output" 2>&1 </dev/null
}
msiexec() {  # msiexec /i|/x <package>
  wine_out "$work/msiexec.txt" msiexec "$1" "$(winepath -w "$2")" /qn ||
    fail "msiexec $1 $(basename "$2") failed: $(cat "$work/msiexec.txt")"
}
system_path() {
  wine_out "$work/reg.txt" reg query \
    'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH ||
    fail "no system PATH: $(cat "$work/reg.txt")"
  tr -d '\r' <"$work/reg.txt"
}
# Wine's msiexec leaves the separator of a PATH entry it removes (an upgrade removes the old
# build's), and Wine's cmd ends its search at an empty entry; Windows does neither. The empty
# entries go before a run by name, so that the lookup the package sets up is the one judged.
tidy_system_path() {
  local value
  value=$(system_path | sed -n 's/^ *PATH *REG_EXPAND_SZ *//p' | sed -e 's/;;*/;/g' -e 's/;$//')
  [[ -n $value ]] || fail "no system PATH to tidy: $(system_path)"
  wine_out "$work/reg.txt" reg add \
    'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH \
    /t REG_EXPAND_SZ /d "$value" /f || fail "cannot tidy the system PATH: $(cat "$work/reg.txt")"
}
product_versions() {  # the DisplayVersion of every installed product, one a line
  wine_out "$work/versions.txt" reg query \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /v DisplayVersion || true
  tr -d '\r' <"$work/versions.txt" | sed -n 's/^ *DisplayVersion *REG_SZ *//p'
}
installed_products() {
  wine_out "$work/products.txt" reg query \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' || true
  tr -d '\r' <"$work/products.txt" | grep -c '\\Uninstall\\{' || true
}

msi=$(bash "$source/scripts/package-windows.sh" "$build")
[[ -f $msi ]] || fail "scripts/package-windows.sh made no package: $msi"
version=$(sed -n 's/^project(report-rule-installer VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[[ $(basename "$msi") == "report-rule-installer-$version.msi" ]] ||
  fail "the package is not named after version $version: $msi"

# The tables: each row as msiinfo exports it, its fields between tabs.
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
expect_row() {  # expect_row <table> <extended regular expression for a whole row>
  table "$1" | grep -qxE "$2" || fail "no row /$2/ in $1: $(table "$1")"
}
tab=$'\t'
expect_row File "ProgramExe${tab}Program${tab}report-rule-installer\.exe${tab}.*"
expect_row File "ManualText${tab}Program${tab}report-rule-installer\.txt${tab}.*"
expect_row Directory "INSTALLDIR${tab}ProgramFiles64Folder${tab}Tessaly"
expect_row Directory "SHAREDDIR${tab}TessalyData${tab}shared"
expect_row Directory "TessalyData${tab}CommonAppDataFolder${tab}Tessaly"
expect_row CreateFolder "SHAREDDIR${tab}SharedStore"
expect_row Environment "PathEntry${tab}=-\*PATH${tab}\[~\];\[INSTALLDIR\]${tab}Program"
expect_row MsiLockPermissionsEx \
  "SharedStoreAccess${tab}SHAREDDIR${tab}CreateFolder${tab}D:AI.*\(A;OICI;0x1301bf;;;BU\).*${tab}"
expect_row InstallExecuteSequence "WriteEnvironmentStrings${tab}${tab}5200"
expect_row InstallExecuteSequence "RemoveEnvironmentStrings${tab}${tab}3300"
expect_row InstallExecuteSequence "RemoveExistingProducts${tab}${tab}[0-9]+"
expect_row Property "ProductVersion${tab}$version"
expect_row Property "ALLUSERS${tab}1"
# The row that removes an installed build takes in its own version (513: migrate features,
# version maximum inclusive), so that a rebuilt package of the same version upgrades.
expect_row Upgrade "\{[0-9A-F-]+\}${tab}${tab}$version${tab}${tab}513${tab}${tab}WIX_UPGRADE_DETECTED"
msiinfo suminfo "$msi" | grep -q '^Template: x64;' || fail "the package is not for x64"

# The program as the example machine runs it, its store the package's own folder, the default
# one; the handler is the suites' recording one (the example's is a shell script), the log in
# the scratch folder. The output and the document left are those of the run on Linux.
record_notification=$(winepath -w "$build/tests/record_notification.exe")
run_example() {  # run_example <output file> <program> <argument>...   (run by cmd /c)
  cp "$source/examples/store/reportEvents.xml" "$store/"
  printf '[Practice1]\r\nPractice_Code=NORTH\r\n[Practice2]\r\nPractice_Code=SOUTH\r\n' >"$windows_ini"
  printf '[ReportEventHandler]\r\nCommand=%s\r\n' "$record_notification" >>"$windows_ini"
  printf '[Logging]\r\nDirectory=%s\r\n' "$(winepath -w "$work")" >>"$windows_ini"
  local output=$1; shift
  wine_out "$output" cmd /c "$@" || fail "$* failed: $(cat "$output")"
  printf 'NORTH: 2 added, 1 replaced (0 unchanged), 1 removed (0 already absent)\nSOUTH: 1 added, 2 replaced (1 unchanged), 1 removed (0 already absent)\n' |
    cmp -s - "$output" || fail "$* printed: $(cat "$output")"
  cmp -s "$store/reportEvents.xml" "$source/tests/data/example_after_run.xml" ||
    fail "$* left a document that differs from tests/data/example_after_run.xml"
}

update=$(winepath -w "$source/examples/update.xml")
first=$work/first.msi
cp "$msi" "$first"
before=$(installed_products)
tidy_system_path
msiexec /i "$first"
[[ -f $program_folder/report-rule-installer.exe ]] || fail "no C:\\Program Files\\Tessaly\\report-rule-installer.exe"
head -c 600 "$program_folder/report-rule-installer.txt" | grep -q 'REPORT-RULE-INSTALLER(1)' ||
  fail "no manual page text in C:\\Program Files\\Tessaly\\report-rule-installer.txt"
[[ -d $store ]] || fail "no C:\\ProgramData\\Tessaly\\shared"
system_path | grep -qF "C:\\Program Files\\Tessaly\\" || fail "PATH does not name the program's folder: $(system_path)"
run_example "$work/by-path.txt" 'C:\Program Files\Tessaly\report-rule-installer.exe' "$update" /A
# A new cmd reads the system PATH that msiexec wrote.
run_example "$work/by-name.txt" report-rule-installer "$update" /A
wine_out "$work/version.txt" cmd /c 'report-rule-installer --version' ||
  fail "--version failed: $(cat "$work/version.txt")"
tr -d '\r' <"$work/version.txt" | grep -qx "report-rule-installer $version" ||
  fail "--version says $(cat "$work/version.txt")"

# Installing the same package again changes nothing; a rebuilt one (a product code of its own,
# the same version) replaces the installed one: one product, one PATH entry.
msiexec /i "$first"
msi=$(bash "$source/scripts/package-windows.sh" "$build")
cmp -s "$msi" "$first" && fail "a rebuilt package is the same file"
msiexec /i "$msi"
[[ $(installed_products) -eq $((before + 1)) ]] ||
  fail "after the upgrade $(installed_products) products are installed, not $((before + 1))"
[[ $(system_path | grep -o 'Tessaly' | wc -l) -eq 1 ]] ||
  fail "PATH names the program's folder more than once: $(system_path)"

# A package of a newer version replaces that one; the older package is then refused and changes
# nothing. Newer in its first three fields: Windows Installer compares no more.
rebuilt=$msi
newer_version=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<<"$version")
newer=$(RRI_PACKAGE_VERSION=$newer_version bash "$source/scripts/package-windows.sh" "$build")
mv "$newer" "$work/newer.msi"
msiexec /i "$work/newer.msi"
[[ $(installed_products) -eq $((before + 1)) ]] ||
  fail "after the newer package $(installed_products) products are installed, not $((before + 1))"
product_versions | grep -qxF "$newer_version" || fail "the newer version is not installed: $(product_versions)"
wine_out "$work/msiexec.txt" msiexec /i "$(winepath -w "$rebuilt")" /qn &&
  fail "the older package was installed over the newer one"
product_versions | grep -qxF "$newer_version" || fail "the older package replaced the newer: $(product_versions)"
[[ -f $program_folder/report-rule-installer.exe ]] || fail "the refused package removed the program"
tidy_system_path
run_example "$work/upgraded.txt" report-rule-installer "$update" /A

# Uninstalled: the package's files and PATH entry are gone, the shared documents stay.
msiexec /x "$work/newer.msi"
[[ ! -e $program_folder/report-rule-installer.exe && ! -e $program_folder/report-rule-installer.txt ]] ||
  fail "uninstalling left the program's files: $(ls "$program_folder")"
system_path | grep -qF 'Tessaly' && fail "PATH still names the program's folder: $(system_path)"
[[ $(installed_products) -eq $before ]] || fail "a product is still installed after uninstalling"
cmp -s "$store/reportEvents.xml" "$source/tests/data/example_after_run.xml" ||
  fail "uninstalling did not leave the shared document as it was"
echo "msi_test: $(basename "$rebuilt") installs, runs, upgrades and uninstalls"
