#!/usr/bin/env bash
# Builds the Windows program's libraries from Debian's own sources, for the mingw-w64 cross
# compiler, and installs them under <folder>/prefix (default build-windows/deps): pugixml from
# Debian's source package (apt-get source, from the deb-src entries that scripts/install-deps.sh
# adds), googletest from the sources that Debian's googletest package installs in
# /usr/src/googletest, and libpq.dll from Debian's PostgreSQL source package: only libpq and the
# parts of src/port and src/common it needs, without OpenSSL (no TLS: Debian has no OpenSSL for
# mingw-w64, and building one would cost more than all the rest), zlib, ICU or readline. A library
# already installed there is not built again.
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

# fetch <source package> <folder>: unpacks Debian's source package in <folder>/<package>-source
# and prints the folder of its sources.
fetch() {
  local package=$1 folder=$2/$1-source
  rm -rf "$folder"
  mkdir -p "$folder"
  # apt writes what it fetches into the working folder; its sandbox user may not write there.
  (cd "$folder" && apt-get source -qq "$package" >/dev/null 2>&1 ||
     { echo "windows-deps.sh: apt-get source $package failed (are deb-src entries enabled?" \
            "scripts/install-deps.sh adds them)" >&2; exit 1; })
  find "$folder" -mindepth 1 -maxdepth 1 -type d | head -1
}

if [[ ! -f $prefix/lib/cmake/pugixml/pugixml-config.cmake ]]; then
  source_dir=$(fetch pugixml "$deps")
  build "$source_dir" "$deps/pugixml-build" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
fi

if [[ ! -f $prefix/lib/cmake/GTest/GTestConfig.cmake ]]; then
  build /usr/src/googletest "$deps/googletest-build" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF
fi

# libpq.dll, its import library (for the test programs, which talk to their server through it)
# and the headers the store is compiled with, all from one source.
if [[ ! -f $prefix/bin/libpq.dll ]]; then
  source_dir=$(fetch postgresql-15 "$deps")
  log=$deps/libpq-build.log
  (cd "$source_dir" &&
     ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
       --without-readline --without-zlib --without-icu --without-openssl &&
     make -j "${RRI_JOBS:-$(nproc)}" -C src/interfaces/libpq) >"$log" 2>&1 ||
    { tail -20 "$log" >&2; echo "windows-deps.sh: building libpq.dll failed; $log has it all" >&2
      exit 1; }
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
  cp "$source_dir/src/interfaces/libpq/libpq-fe.h" "$source_dir/src/include/postgres_ext.h" \
    "$source_dir/src/include/pg_config_ext.h" "$prefix/include/"
  cp "$source_dir/src/interfaces/libpq/libpq.a" "$prefix/lib/libpq.dll.a"
  cp "$source_dir/src/interfaces/libpq/libpq.dll" "$prefix/bin/"
  rm -rf "$deps/postgresql-15-source"  # 190 MB that nothing needs once libpq is installed
fi
