#!/usr/bin/env bash
# Installs, builds and starts a program of the suite (under Xvfb when there is no display).
#
#   bash scripts/run.sh                  TMK5824 on its demo (as "bash scripts/run.sh TMK5824")
#   bash scripts/run.sh <program>        that program on its demo: TMK5824, Itemdesk, Tagsmith
#                                        or Romflash (the name in any case)
#   bash scripts/run.sh <program> ARGS   that program with ARGS and nothing else
#   bash scripts/run.sh ARGS             TMK5824 with ARGS and nothing else
#
# The demos:
#   TMK5824   the demo link file (demo.cvx, one scale with the label demo.scr as D0, the sheet
#             demo.TXP and the update file update.TXP) beside a simulated scale on 127.0.0.2 (UDP
#             port 5001). Press F9 (Download PLU): the scale's row ends "O" and the transfer status
#             window shows the run; Download data sends the label.
#   Itemdesk  the demo sheet demo.TXP beside the same simulated scale; its Download sends the
#             sheet to the scale at 127.0.0.2 (the link dialog opens on TCP/IP 127.0.0.2).
#   Tagsmith  the demo label demo.scr beside the same simulated scale; its Download sends the
#             label to the scale at 127.0.0.2 (the link dialog opens on TCP/IP 127.0.0.2).
#   Romflash  beside a simulated LPC2103 boot loader on a pseudo-terminal, which Romflash finds
#             chosen as its port (build/demo-isp), with the small boot file demo-boot.bin chosen
#             for its ISP job; the demo's settings are kept in build/demo-romflash.
# Every demo works in a folder of its own, made at its first start from the shipped files and
# holding links to the suite's programs (so TMK5824's Programs menu and file cells start the
# others there), so build/bin stays as it was built: TMK5824 in build/demo-tmk5824 (its settings, lock, day logs,
# DB/, bak/ and transfer files land there; the link file and the sheet are copies), Itemdesk in
# build/demo-itemdesk and Tagsmith in build/demo-tagsmith (settings made from demo.CFG, the sheet
# and the label are copies that Save writes to). What the user changes there afterwards is kept;
# delete a demo folder to start that demo afresh. The simulated scale holds
# three days of sales for the sales upload and reports, less those an upload freed (kept in
# build/demo-scale.sales); its record log is build/demo-scale.log.
# A second "bash scripts/run.sh" while the first still runs uses the first one's simulated scale
# (or boot loader), and the second TMK5824 brings the first one's window to the front. A simulated
# peer stops when the last run.sh using it ends, after the programs its demo started have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BIN="$PWD/build/bin"
# Only the programs and the demos' simulated peers; the tests are scripts/test.sh's.
if [ -x "$BIN/TMK5824" ]; then
  echo "Building what changed since the last build..."
else
  echo "Building the programs: the first build takes several minutes (later ones only what changed)..."
fi
bash scripts/build.sh programs

start() {
  local program=$1
  shift
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
  else
    "$program" "$@"
  fi
}

PROGRAM=TMK5824
case "${1:-}" in
  [Tt][Mm][Kk]5824) PROGRAM=TMK5824; shift ;;
  [Ii][Tt][Ee][Mm][Dd][Ee][Ss][Kk]) PROGRAM=Itemdesk; shift ;;
  [Tt][Aa][Gg][Ss][Mm][Ii][Tt][Hh]) PROGRAM=Tagsmith; shift ;;
  [Rr][Oo][Mm][Ff][Ll][Aa][Ss][Hh]) PROGRAM=Romflash; shift ;;
esac

if [ $# -gt 0 ]; then
  start "$BIN/$PROGRAM" "$@"
  exit $?
fi

PEERS=()
DEMO_STATE="$PWD/build"
# shellcheck source=scripts/demo_lib.sh
source scripts/demo_lib.sh
# The simulated peers stop with the last run.sh that uses them, once the programs its demo
# started have ended.
trap 'release_peers' EXIT

case "$PROGRAM" in
  TMK5824)
    start_scale
    DEMO="$PWD/build/demo-tmk5824"
    demo_folder_for TMK5824 "$DEMO"
    echo "Press F9 in TMK5824 to download demo.TXP (work folder: $DEMO)."
    SCALESUITE_DEMO_RUN=$$ SCALESUITE_PROGRAM_DIR="$DEMO" start "$BIN/TMK5824" demo.cvx
    ;;
  Itemdesk)
    start_scale
    DEMO="$PWD/build/demo-itemdesk"
    demo_folder_for Itemdesk "$DEMO"
    echo "Itemdesk shows demo.TXP; its Download sends the sheet to the scale at 127.0.0.2."
    SCALESUITE_DEMO_RUN=$$ SCALESUITE_PROGRAM_DIR="$DEMO" start "$BIN/Itemdesk" "$DEMO/demo.TXP"
    ;;
  Tagsmith)
    start_scale
    DEMO="$PWD/build/demo-tagsmith"
    demo_folder_for Tagsmith "$DEMO"
    echo "Tagsmith shows demo.scr; its Download sends the label to the scale at 127.0.0.2."
    SCALESUITE_DEMO_RUN=$$ SCALESUITE_PROGRAM_DIR="$DEMO" start "$BIN/Tagsmith" "$DEMO/demo.scr"
    ;;
  Romflash)
    # Romflash keeps its settings (iap.ini) in its program folder: the demo gets a folder of
    # its own whose settings choose the simulated boot loader's port.
    LINK="$DEMO_STATE/demo-isp"
    DEMO="$PWD/build/demo-romflash"
    start_isp
    mkdir -p "$DEMO"
    [ -f "$DEMO/iap.ini" ] || cp "$BIN/iap.ini" "$DEMO/iap.ini"
    [ -f "$DEMO/demo-boot.bin" ] || cp "$BIN/demo-boot.bin" "$DEMO/demo-boot.bin"
    sed -i "s|^COM=.*|COM=$LINK|" "$DEMO/iap.ini"
    # The ISP job's boot file, unless the user chose one.
    sed -i '/^\[ISP\]/,/^\[/ s|^FILE=\(\r\?\)$|FILE=demo-boot.bin\1|' "$DEMO/iap.ini"
    SCALESUITE_DEMO_RUN=$$ SCALESUITE_PROGRAM_DIR="$DEMO" start "$BIN/Romflash"
    ;;
esac
