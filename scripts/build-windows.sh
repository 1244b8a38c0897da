#!/usr/bin/env bash
# Builds the Windows program with Debian's mingw-w64 cross compiler: first the libraries it needs,
# built for Windows from Debian's sources (scripts/windows-deps.sh, into <folder>/deps, once),
# then <folder>/report-rule-installer.exe (Release, stripped: one static executable that needs
# only Windows' own DLLs) and the test programs, which run under Wine.
#
#   scripts/build-windows.sh [--no-tests] [<folder>]     (default folder: build-windows)
#
# The folder may be relative (to the working folder) or absolute; running it again builds only
# what changed. It installs nothing: it names what is missing, which scripts/install-deps.sh
# installs.
set -euo pipefail

tests=ON
folder=
for argument in "$@"; do
  case $argument in
    --no-tests) tests=OFF ;;
    -*) echo "usage: scripts/build-windows.sh [--no-tests] [<folder>]" >&2; exit 2 ;;
    *) folder=$argument ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${folder:-$root/build-windows}")

# The programs the build runs, and the package that has each.
declare -A needed=(
  [x86_64-w64-mingw32-g++-posix]=g++-mingw-w64-x86-64-posix
  [x86_64-w64-mingw32-gcc-posix]=gcc-mingw-w64-x86-64-posix
  [x86_64-w64-mingw32-windres]=binutils-mingw-w64-x86-64
  [cmake]=cmake
  [ninja]=ninja-build
  [apt-get]=apt
  [dpkg-source]=dpkg-dev
)
missing=()
for program in "${!needed[@]}"; do
  command -v "$program" >/dev/null || missing+=("${needed[$program]}")
done
[[ -f /usr/x86_64-w64-mingw32/include/windows.h ]] || missing+=(mingw-w64-x86-64-dev)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(googletest)
if [[ $tests == ON ]] && ! command -v wine >/dev/null; then missing+=(wine wine64); fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "build-windows.sh: missing: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
  echo "build-windows.sh: scripts/install-deps.sh installs them" >&2
  exit 1
fi

"$root/scripts/windows-deps.sh" "$build/deps"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DRRI_WINDOWS_DEPS="$build/deps/prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -DRRI_BUILD_TESTS=$tests -DRRI_BUILD_BENCHMARKS=OFF \
  >/dev/null
cmake --build "$build" -j "${RRI_JOBS:-$(nproc)}"
echo "$build/report-rule-installer.exe"
