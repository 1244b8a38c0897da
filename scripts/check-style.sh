#!/usr/bin/env bash
# Checks that every tracked C++ source and header is laid out as .clang-format says, and fails
# naming the files that are not. With --fix, formats them in place instead.
#
#   scripts/check-style.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.h' '*.cc')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

unformatted=()
for source in "${sources[@]}"; do
  clang-format --dry-run --Werror "$source" 2>/dev/null || unformatted+=("$source")
done
if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "not formatted as .clang-format says (scripts/check-style.sh --fix formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
