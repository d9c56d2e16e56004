#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running need; with --tests also what the tests,
# benchmarks and fuzzers need, and Debian's kernel package for the kernel test.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qtbase5-dev qtwebengine5-dev libqt5webchannel5-dev qtmultimedia5-dev libqt5multimedia5-plugins
  libpugixml-dev liblzma-dev libssl-dev libsndfile1-dev libfftw3-dev
  libxcb1-dev  # compositing manager check of the shadow windows
  xvfb xauth  # a virtual display where none is
  fonts-dejavu-core
  fonts-wqy-microhei  # Chinese pages need a font with Chinese glyphs
  qttranslations5-l10n  # Qt's own dialog texts (file dialog labels and buttons) in Chinese
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good  # the page's sounds (wav and mp3) through Qt Multimedia
  libx11-dev  # mouse settings: the X server's pointer acceleration
  libglib2.0-dev gsettings-desktop-schemas  # mouse settings: GNOME's mouse settings through GIO
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libqt5websockets5-dev  # tests drive the pages through DevTools
  clang libclang-rt-14-dev  # fuzzers and the sanitizer runtime
  python3
  openssl  # the update tests make a test certificate authority for their loopback HTTPS server
  curl xz-utils  # download and unpack benchmarks compare against them
  libxcb-xtest0-dev  # key capture tests send keys with XTest
  qemu-system-x86 busybox-static cpio   # the kernel test boots Debian's kernel with our binaries
  openbox    # window-state tests: a window manager on a display of their own
  x11-utils  # window-state tests: xwininfo and xprop read the window's state as the desktop sees it
  xdotool    # window-state tests: restores a window the way a task bar does
  xcompmgr  # compositing manager of the frameless window's tests
  libglib2.0-bin  # mouse settings tests: the gsettings tool reads GNOME's settings back
  iproute2  # frame tests: link-local addresses in a network namespace of the test's own
  dbus-daemon  # tray tests: a session bus of their own, where a panel reads the tray menu
)
with_tests=0
[ "${1:-}" = "--tests" ] && with_tests=1
[ $with_tests -eq 1 ] && packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $with_tests -eq 1 ]; then
  # Debian's own kernel package for the kernel test, downloaded into a cache folder (never installed).
  "$(dirname "$0")/fetch-test-kernel.sh"
fi
