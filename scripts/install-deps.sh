#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent: it asks apt only
# for what is missing, and runs 'apt-get update' at most once.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev
  libpugixml-dev
  libgtest-dev libbenchmark-dev
  libxml2-utils
  qt6-base-dev
  libpq-dev postgresql
  xvfb
  lintian
  clang-format clang-tidy
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
