#!/usr/bin/env bash
# Installs, builds and starts the scale-link program TMK5824 (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BIN="$PWD/build/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$BIN/TMK5824" "$@"
fi
exec "$BIN/TMK5824" "$@"
