#!/usr/bin/env bash
# Installs every system package the project needs, from Debian 12 only. Safe to run twice.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev clang-format clang-tidy
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # shared library and client core
  nlohmann-json3-dev libspdlog-dev libfmt-dev libasio-dev
  # engine: window, GL, assets, text, maths
  libsdl2-dev libepoxy-dev libtinygltf-dev libstb-dev libglm-dev libfreetype-dev fonts-dejavu-core
  # headless rendering for tests
  xvfb xauth mesa-utils libgl1-mesa-dri libegl1 libgl1
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
