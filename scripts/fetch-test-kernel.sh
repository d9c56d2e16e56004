#!/usr/bin/env bash
# Fetches Debian 12's own kernel package for the kernel test (downloaded, never installed) into a cache
# folder. With --path, prints where the package is (or would be) and fetches nothing.
set -euo pipefail
cache=${QS_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quarvelskytrel/kernel}
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/{print $2; exit}'
}
pkg=$(kernel_package)
if [ -z "$pkg" ] && [ "${1:-}" != "--path" ]; then
  # A fresh machine may have no package lists yet.
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  pkg=$(kernel_package)
fi
if [ -z "$pkg" ]; then
  echo "no kernel package known to apt (apt-get update first)" >&2
  exit 1
fi
if [ "${1:-}" = "--path" ]; then
  ls "$cache/$pkg"_*.deb 2>/dev/null | head -1 || echo "$cache/$pkg.deb"
  exit 0
fi
mkdir -p "$cache"
ls "$cache/$pkg"_*.deb >/dev/null 2>&1 && exit 0
# apt's download user may not write the cache folder: fetch in a temporary folder it can write.
tmp=$(mktemp -d)
chmod 777 "$tmp"
(cd "$tmp" && apt-get download -q "$pkg")
mv "$tmp"/*.deb "$cache/"
rm -rf "$tmp"
