#!/usr/bin/env bash
# Runs clang-tidy, with the checks of .clang-tidy, on every source of the program, its tests and
# its benchmarks, from the compile database of a build folder that has been built (the
# generated sources, Qt's moc files, are left out). Fails, naming each finding once, when there
# is any. It takes all the machine's cores unless told otherwise.
#
#   scripts/check-tidy.sh [build-folder] [jobs]     defaults: build, nproc
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}

if [[ ! -f $build/compile_commands.json ]]; then
  echo "check-tidy: no $build/compile_commands.json; configure and build $build first" >&2
  exit 2
fi
if ! command -v run-clang-tidy >/dev/null; then
  echo "check-tidy: run-clang-tidy is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

top=$PWD
# The program's folders, as in .clang-tidy's HeaderFilterRegex.
folders='app|base|bench|logging|machine|os|rules|store|testkit|tests|xml'
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# The compile commands are g++'s: clang does not know some of its warning options. A header
# read first stands in for std::source_location, which clang 14 cannot parse in libstdc++ 12.
if run-clang-tidy -p "$build" -j "$jobs" -quiet \
    -extra-arg=-Wno-unknown-warning-option \
    -extra-arg=-include -extra-arg="$top/scripts/tidy/source_location.h" \
    "^$top/($folders)/" >"$output" 2>&1; then
  exit 0
fi
# A public header is read through the build's folder of links (cmake/layers.cmake): name it by
# its place in the sources, and each finding in it once, however many sources include it.
sed -e 's/\x1b\[[0-9;]*m//g' -e "s#$top/$build/include/[^/]*/##" -e "s#$top/##" "$output" |
  grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' | sort -u | sort -t: -k1,1 -k2,2n -k3,3n >&2 ||
  cat "$output" >&2
exit 1
