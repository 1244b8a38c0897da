#!/usr/bin/env bash
# Runs a Windows program under Wine with its output in a file, then prints that file: the
# emulator through which ctest runs the Windows build's test programs (cmake/mingw-w64.cmake).
#
#   scripts/wine-run.sh <program.exe> [<argument>...]
#
# Wine's helper processes (a child's console host, say) can keep the descriptors they were given
# open after the program has ended; given ctest's pipe, they would keep ctest waiting for its end
# until the test times out. A file they may keep. The exit status is the program's.
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT
wine "$@" >"$output" 2>&1 </dev/null
status=$?
cat "$output"
exit $status
