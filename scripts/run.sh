#!/usr/bin/env bash
# Installs what is needed, builds and starts the program with the device simulator and the bundled pages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --run
# Qt WebEngine refuses its sandbox when run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under a virtual one (xvfb-run)." >&2
  # -noreset: a program starting as another ends (a restart) must not meet a server resetting.
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/bin/QuarvelSkytrel "$@"
fi
exec build/bin/QuarvelSkytrel "$@"
