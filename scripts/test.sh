#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in the normal build and
# once more with AddressSanitizer and UndefinedBehaviorSanitizer. The style checks run too: the
# layout (scripts/check-style.sh) first, clang-tidy (scripts/check-tidy.sh) on the normal build.
# A style finding fails the run at its end, after every test has run.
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
if [[ $style -ne 0 ]]; then
  echo "test.sh: the tests passed, the style checks did not (above)" >&2
  exit 1
fi
