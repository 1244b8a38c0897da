#!/usr/bin/env bash
# The Debian package, as an administrator gets it: made by scripts/package.sh in a build folder
# of its own under this build's (a second run reuses it), judged by lintian, its files, declared
# dependencies and maintainer scripts read, then unpacked into a root of its own and the
# installed program run there on a copy of the example machine, in console mode and in window
# mode (which finds its module relative to the program, also in a root that is not /).
#
#   package_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2

fail() {
  echo "$*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$(bash "$source/scripts/package.sh" "$build/package-test")
[[ -f $deb ]] || fail "scripts/package.sh made no package: $deb"
version=$(dpkg-deb -f "$deb" Version)

# Every error fails, and every warning that the package's overrides do not name.
lintian_status=0
report=$(lintian --display-info --pedantic "$deb" 2>&1) || lintian_status=$?
if ((lintian_status != 0)) || grep -q '^[EW]: ' <<<"$report"; then
  fail "lintian (status $lintian_status): $report"
fi

# Everything under /usr: nothing in /opt, nothing in /etc that would be a conffile.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
outside=$(grep -v '^\./usr/' <<<"$contents" || true)
[[ -z $outside ]] || fail "outside /usr: $outside"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libpugixml libpq5 libqt6widgets6 qt6-qpa-plugins libstdc++6 adduser; do
  grep -q "$package" <<<"$depends" || fail "Depends lacks $package: $depends"
done

control="$work/control"
dpkg-deb -e "$deb" "$control"
for script in postinst postrm; do
  [[ -x $control/$script ]] || fail "no executable $script in the package"
  sh -n "$control/$script" || fail "$script is no valid shell script"
done
grep -q 'addgroup --system' "$control/postinst" || fail "postinst makes no system group"

root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/usr/bin/report-rule-installer"
doc="$root/usr/share/doc/report-rule-installer"
for file in "$program" "$root/usr/lib/report-rule-installer/report-rule-installer-window.so" \
            "$root/usr/share/man/man1/report-rule-installer.1.gz" "$doc/copyright" \
            "$doc/changelog.Debian.gz" "$doc/examples/ORVClient.INI" "$doc/locking.md.gz" \
            "$doc/postgresql.md.gz" \
            "$root/usr/share/lintian/overrides/report-rule-installer" \
            "$root/usr/lib/report-rule-installer/notify-syslog"; do
  [[ -f $file ]] || fail "not in the package: ${file#"$root"}"
done
gzip -dc "$root/usr/share/man/man1/report-rule-installer.1.gz" | grep -q '^\.TH REPORT-RULE-INSTALLER 1' ||
  fail "the manual page is no compressed page of section 1"
gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -qF "report-rule-installer ($version)" ||
  fail "the changelog's first entry is not version $version"
# The documents that the manual page names, where it names them, each the source's text.
manual=$(gzip -dc "$root/usr/share/man/man1/report-rule-installer.1.gz")
for document in locking postgresql; do
  gzip -dc "$doc/$document.md.gz" | cmp -s - "$source/docs/$document.md" ||
    fail "$document.md.gz is not docs/$document.md"
  grep -qF "/usr/share/doc/report-rule-installer/$document.md.gz" <<<"$manual" ||
    fail "the manual page does not name /usr/share/doc/report-rule-installer/$document.md.gz"
done
grep -q 'docs/' <<<"$manual" && fail "the manual page names the source's docs/, which is not installed"
head -n 1 "$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -q '^Directory=/var/lib/tessaly/shared' "$doc/examples/ORVClient.INI" ||
  fail "the example client INI names no shared folder"

# The example machine's paths are relative to its top folder. The installed program logs to
# /var/log/tessaly unless its client INI names another folder: here, one in the scratch folder.
machine="$work/machine"
log_folder="$work/log"
mkdir -p "$machine/build/example-store" "$log_folder"
cp -r "$source/examples" "$machine/"
cp "$source/examples/store/reportEvents.xml" "$machine/build/example-store/"
printf '\n[Logging]\nLevel=Debug\nDirectory=%s\n' "$log_folder" >>"$machine/examples/machine/ORVClient.INI"
run() {
  (cd "$machine" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
     windir="$machine/examples/machine" "$@" "$program" examples/update.xml /A 2>&1)
}

output=$(run)
summary='NORTH: 2 added, 1 replaced (0 unchanged), 1 removed (0 already absent)'
grep -qx "$summary" <<<"$output" || fail "unexpected output: $output"
[[ -s $log_folder/report-rule-installer.log ]] || fail "nothing logged in $log_folder"
"$program" --version | grep -qx "report-rule-installer ${version%-*}" ||
  fail "--version does not say ${version%-*}"

# The package's own example client INI, as the README's set-up copies it, with the package's
# handler: a first run exits 0 and leaves the notification in the system log. Its folders, and
# the handler's path, are moved into the scratch root; `logger` is one that records what it is
# given, standing in for the system log.
handler="$root/usr/lib/report-rule-installer/notify-syslog"
[[ -x $handler ]] || fail "the handler is not executable"
sh -n "$handler" || fail "the handler is no valid shell script"
fresh="$work/fresh"
mkdir -p "$fresh/etc" "$fresh/shared" "$fresh/log" "$fresh/bin"
cp "$source/examples/store/reportEvents.xml" "$fresh/shared/"
sed -e "s|^Directory=/var/lib/tessaly/shared|Directory=$fresh/shared|" \
    -e "s|^Directory=/var/log/tessaly|Directory=$fresh/log|" \
    -e "s|^Command=/usr/lib/|Command=$root/usr/lib/|" \
    "$doc/examples/ORVClient.INI" >"$fresh/etc/ORVClient.INI"
grep -qx "Command=$handler" "$fresh/etc/ORVClient.INI" ||
  fail "the example client INI does not name the package's handler"
printf '#!/bin/sh\nprintf "%%s|" "$@" >>"%s"\n' "$fresh/syslog" >"$fresh/bin/logger"
chmod +x "$fresh/bin/logger"
output=$(cd "$machine" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
           windir="$fresh/etc" PATH="$fresh/bin:$PATH" USERNAME=alice \
           "$program" examples/update.xml 2>&1) ||
  fail "the first run with the example client INI failed: $output"
grep -qx "$summary" <<<"$output" || fail "unexpected output with the example client INI: $output"
grep -q '^-t|report-rule-installer|-p|user.notice|--|NORTH: Installer run by alice at ' \
  "$fresh/syslog" || fail "the handler logged no notification: $(cat "$fresh/syslog" 2>&1)"

# Window mode on a display that nobody serves: only the window module, found in
# ../lib/report-rule-installer, can tell that the display does not open; it says so and the run
# goes on in console mode. A module that was not found would say that instead.
display=99
while [[ -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
cp "$source/examples/store/reportEvents.xml" "$machine/build/example-store/"
output=$(run DISPLAY=":$display") || fail "window mode failed: $output"
grep -qx "report-rule-installer: Cannot open the display \":$display\"; running in console mode" \
  <<<"$output" || fail "the window module did not check the display: $output"
grep -qx "$summary" <<<"$output" || fail "the run did not go on in console mode: $output"
echo "package_test: $(basename "$deb") passes lintian, installs and runs"
