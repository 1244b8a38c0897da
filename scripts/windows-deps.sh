#!/usr/bin/env bash
# Builds the Windows program's libraries from Debian's own sources, for the mingw-w64 cross
# compiler, and installs them under <folder>/prefix (default build-windows/deps): pugixml from
# Debian's source package (apt-get source, from the deb-src entries that scripts/install-deps.sh
# adds) and googletest from the sources that Debian's googletest package installs in
# /usr/src/googletest. A library already installed there is not built again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(realpath -m "${1:-$root/build-windows/deps}")
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64.cmake
mkdir -p "$deps"

build() {  # build <source folder> <build folder> <cmake options>...
  local source=$1 binary=$2; shift 2
  cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$binary" >/dev/null
  cmake --install "$binary" >/dev/null
}

if [[ ! -f $prefix/lib/cmake/pugixml/pugixml-config.cmake ]]; then
  rm -rf "$deps/pugixml-source"
  mkdir -p "$deps/pugixml-source"
  # apt writes what it fetches into the working folder; its sandbox user may not write there.
  (cd "$deps/pugixml-source" && apt-get source -qq pugixml >/dev/null 2>&1 ||
     { echo "windows-deps.sh: apt-get source pugixml failed (are deb-src entries enabled?" \
            "scripts/install-deps.sh adds them)" >&2; exit 1; })
  source_dir=$(find "$deps/pugixml-source" -mindepth 1 -maxdepth 1 -type d -name 'pugixml-*' | head -1)
  build "$source_dir" "$deps/pugixml-build" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
fi

if [[ ! -f $prefix/lib/cmake/GTest/GTestConfig.cmake ]]; then
  build /usr/src/googletest "$deps/googletest-build" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF
fi
