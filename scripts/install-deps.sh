#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, for Linux and for Windows, and
# enables Debian's source packages (deb-src), from which scripts/windows-deps.sh builds the
# Windows program's libraries. Idempotent: it asks apt only for what is missing, and runs
# 'apt-get update' at most once.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev
  libpugixml-dev
  libgtest-dev libbenchmark-dev
  libxml2-utils
  qt6-base-dev
  libpq-dev postgresql
  xvfb
  x11-utils  # xwininfo: the Windows window tests look for the window on the X server
  lintian
  clang-format clang-tidy
  # The Windows build: the cross compiler whose std::thread works (posix threads), its Windows
  # headers and libraries, googletest's sources (built for Windows) and Wine to run the tests.
  # Only wine64: the program and its tests are 64-bit, so no wine32 (nor the i386 architecture
  # it needs), whatever wine says at its start.
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest
  wine wine64
  # The Windows installer package: msitools' wixl and msibuild, and groff for the manual page's
  # text.
  wixl msitools groff-base
)

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# deb-src entries for the Debian suites that apt uses, when there are none: the same URIs,
# suites, components and key as the deb entries (deb822 .sources files and one-line .list
# entries alike).
# Only the files that are there: Debian 12 has no /etc/apt/sources.list, and awk stops at the
# first file it cannot open.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] && sources+=("$file")
done
update=0
if [[ ${#sources[@]} -gt 0 ]] && ! grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${sources[@]}"; then
  entries=$(awk '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && uris ~ /debian/) {
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
        if (key != "") printf "Signed-By: %s\n", key
        printf "\n"
      }
      types = uris = suites = comps = key = ""
    }
    FNR == 1 { flush() }
    /^[[:space:]]*#/ { next }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[[:space:]]*$/) { flush(); next }
      field = $1; sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
      if (field == "Types") types = $0
      else if (field == "URIs") uris = $0
      else if (field == "Suites") suites = $0
      else if (field == "Components") comps = $0
      else if (field == "Signed-By") key = $0
      next
    }
    $1 == "deb" {
      flush(); types = "deb"; n = 2
      if ($2 ~ /^\[/) {
        for (; n <= NF; n++) {
          if ($n ~ /^(\[)?signed-by=/) { key = $n; sub(/^(\[)?signed-by=/, "", key); sub(/\]$/, "", key) }
          if ($n ~ /\]$/) { n++; break }
        }
      }
      uris = $n; suites = $(n + 1); comps = ""
      for (i = n + 2; i <= NF; i++) comps = comps (comps == "" ? "" : " ") $i
      flush()
    }
    END { flush() }
  ' "${sources[@]}" 2>/dev/null || true)
  if [[ -n $entries ]]; then
    echo "adding deb-src entries: /etc/apt/sources.list.d/report-rule-installer-src.sources" >&2
    printf '%s\n' "$entries" | "${sudo[@]}" tee /etc/apt/sources.list.d/report-rule-installer-src.sources >/dev/null
    update=1
  fi
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 && $update -eq 0 ]] && exit 0

"${sudo[@]}" apt-get update -qq
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "installing: ${missing[*]}" >&2
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
