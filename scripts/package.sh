#!/usr/bin/env bash
# Makes the Debian package: configures a build folder of its own for it (installed under /usr,
# logging to /var/log/tessaly, without tests and benchmarks), builds the program and its window
# module, runs cpack there and prints the package's path. A second run reuses the folder.
#
#   scripts/package.sh [build folder]     (default: build-package)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build-package}

# Debian's hardening flags, as a package built by Debian's own tools gets them (stack
# protector, fortified functions, read-only relocations bound at start). From the source
# folder, whose paths they map to "." in the debugging information.
flags() { (cd "$source_dir" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
link_flags=$(flags LDFLAGS)

cmake -S "$source_dir" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$link_flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$link_flags" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DRRI_LOG_DIRECTORY=/var/log/tessaly \
  -DRRI_BUILD_TESTS=OFF \
  -DRRI_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target report-rule-installer report-rule-installer-window compressed-documents >&2
# The package's path is the one line this script prints on stdout; cpack's own report goes to
# stderr when it fails.
if ! report=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$report" >&2
  exit 1
fi
sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$report"
