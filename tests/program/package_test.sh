#!/usr/bin/env bash
# The Debian package, as an administrator gets it: made by cpack from the build folder, unpacked
# into a root of its own, its declared dependencies read, and the installed program run on a
# copy of the example machine in console mode.
#
#   package_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/report-rule-installer_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for library in libpugixml libpq libqt6widgets6 libstdc++6; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/opt/tessaly/bin/report-rule-installer"
for file in "$program" "$root/opt/tessaly/bin/report-rule-installer-window.so" \
            "$root/opt/tessaly/share/man/man1/report-rule-installer.1"; do
  [[ -f $file ]] || { echo "not in the package: ${file#"$root"}" >&2; exit 1; }
done

# The example machine's paths are relative to its top folder.
machine="$work/machine"
mkdir -p "$machine/build/example-store"
cp -r "$source/examples" "$machine/"
cp "$source/examples/store/reportEvents.xml" "$machine/build/example-store/"
output=$(cd "$machine" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
           windir="$machine/examples/machine" "$program" examples/update.xml /A 2>&1)
expected='NORTH: 2 added, 1 replaced (0 unchanged), 1 removed'
grep -qx "$expected" <<<"$output" || { echo "unexpected output: $output" >&2; exit 1; }
"$program" --version | grep -qx "report-rule-installer [0-9.]*"
echo "package_test: $(basename "$deb") installs and runs"
