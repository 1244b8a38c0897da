#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in the normal build and
# once more with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the Windows program
# and its tests (scripts/build-windows.sh) and runs those under Wine, the installer package's
# test (tests/program/msi_test.sh) among them, and then both programs at once on one folder
# (tests/program/mixed_fleet_test.sh). The style checks run too:
# the layout (scripts/check-style.sh) first, clang-tidy (scripts/check-tidy.sh) on the normal
# build. A style finding fails the run at its end, after every test has run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

style=0
scripts/check-style.sh || style=1

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/check-tidy.sh build "$jobs" || style=1
# Qt's D-Bus connection on a real display lives until the process ends: tests/lsan.supp keeps
# the system libraries' leaks out of the report.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRRI_SANITIZE=ON -DRRI_BUILD_BENCHMARKS=OFF

# Windows: the suites run under Wine in a Wine prefix of their own, made once, whose
# C:\windows holds the client INI that the program tests write. One Wine server serves the whole
# run (starting one per test program costs seconds each) and is ended however the run ends.
RRI_JOBS=$jobs scripts/build-windows.sh build-windows
export WINEPREFIX=$PWD/build-windows/wine WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all \
  LANG=C.UTF-8
# Wine's X driver draws the Windows program's window on an X server of the run's own (Xvfb, on
# a display number it picks), started before the Wine server: Wine's desktop takes the display
# it finds when it starts.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$display_file")
mkdir -p "$WINEPREFIX"
wineserver -p
[[ -f $WINEPREFIX/system.reg ]] || wine wineboot --init >/dev/null 2>&1
ctest --test-dir build-windows --output-on-failure -j "$jobs"
# Mixed fleets: the Linux program and the Windows one on one folder at once. A script, not a
# suite of either build, since it needs both; after the Windows suites, whose program tests use
# the same C:\windows\ORVClient.INI.
bash tests/program/mixed_fleet_test.sh build/app/report-rule-installer \
  build-windows/report-rule-installer.exe
if [[ $style -ne 0 ]]; then
  echo "test.sh: the tests passed, the style checks did not (above)" >&2
  exit 1
fi
