#!/usr/bin/env bash
# A first look: installs what is missing, builds the program, installs examples/update.xml for
# both practices of the example machine (examples/machine) in console mode, and shows the shared
# document that the run leaves behind.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target report-rule-installer -j "$(nproc)"

# The example machine's store starts from the same document every time, so every run shows the
# same merge. Its client INI names the store and the handler relative to this folder.
store=build/example-store
rm -rf "$store"
mkdir -p "$store"
cp examples/store/reportEvents.xml "$store/"

echo
echo "\$ report-rule-installer examples/update.xml /A"
# Without a display variable the program runs in console mode.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM windir="$PWD/examples/machine" \
  build/app/report-rule-installer examples/update.xml /A

echo
echo "$store/reportEvents.xml:"
xmllint --format "$store/reportEvents.xml"
