#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qtbase5-dev qtwebengine5-dev libqt5webchannel5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5websockets5-dev
  libpugixml-dev liblzma-dev libssl-dev libsndfile1-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth python3 fonts-dejavu-core
  openssl  # the update tests make a test certificate authority for their loopback HTTPS server
  curl xz-utils  # download and unpack benchmarks compare against them
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
