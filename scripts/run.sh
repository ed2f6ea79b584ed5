#!/usr/bin/env bash
# Installs, builds and starts the scale-link program TMK5824 (under Xvfb when there is no display).
#
# Without arguments it starts the demo: a simulated scale on 127.0.0.2 (UDP port 5001) runs in
# the background while TMK5824 shows the demo link file (demo.cvx, one scale with the sheet
# demo.TXP). Press F9 (Download PLU): the scale's row ends "O" and the transfer status window
# shows the run; the simulated scale's record log is build/demo-scale.log. The simulated scale
# stops when TMK5824 ends. With arguments, TMK5824 is started with them and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BIN="$PWD/build/bin"

start() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$BIN/TMK5824" "$@"
  else
    "$BIN/TMK5824" "$@"
  fi
}

if [ $# -gt 0 ]; then
  start "$@"
  exit $?
fi

LOG="$PWD/build/demo-scale.log"
"$BIN/ScaleSim" --scale udp=127.0.0.2,plu=unlimited,family=KM,messages=20000 --quiet --log "$LOG" &
SIM=$!
trap 'kill "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true' EXIT
sleep 1
if ! kill -0 "$SIM" 2>/dev/null; then
  echo "The simulated scale did not start (is 127.0.0.2:5001 in use?); see $LOG" >&2
  exit 1
fi
echo "Simulated scale on 127.0.0.2:5001 (record log: $LOG). Press F9 in TMK5824 to download demo.TXP."
start demo.cvx
