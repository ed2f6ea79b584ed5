# The parts of scripts/run.sh's demos, sourced by it (and by the test of the demo folders).
#   BIN                  the folder of the built programs
#   DEMO_STATE           where the demo's simulated scale keeps its record log and its process
#                        number (build/)
#   DEMO_SCALE_ADDRESS   the simulated scale's UDP address (127.0.0.2)
#   PEERS                the simulated peers this script started; they stop when it ends
# The simulated peers' process numbers are kept in DEMO_STATE (demo-scale.pid, demo-isp.pid).

# The suite's programs: each demo folder links to the built ones, so that the programs find one
# another there as they do in a real program folder.
SUITE_PROGRAMS=(TMK5824 Itemdesk Tagsmith Romflash)

# A simulated scale of the KM family on DEMO_SCALE_ADDRESS:5001. When the demo's scale is
# already running (started by an earlier run.sh that has not ended), that one is used.
start_scale() {
  local address="${DEMO_SCALE_ADDRESS:-127.0.0.2}"
  local log="$DEMO_STATE/demo-scale.log"
  local pidfile="$DEMO_STATE/demo-scale.pid"
  local pid
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ScaleSim ]; then
      echo "The simulated scale on $address:5001 is already running (process $pid); it is used."
      return 0
    fi
  fi
  "$BIN/ScaleSim" --scale "udp=$address,plu=unlimited,family=KM,messages=20000,sales=90,salesdays=3" \
    --quiet --log "$log" &
  pid=$!
  PEERS+=("$pid")
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "The simulated scale did not start (is $address:5001 in use?); see $log" >&2
    exit 1
  fi
  echo "$pid" > "$pidfile"
  echo "Simulated scale on $address:5001 (record log: $log)."
}

# A simulated LPC2103 boot loader on a pseudo-terminal reached through the link DEMO_STATE/demo-isp.
# When the demo's boot loader is already running (started by an earlier run.sh that has not
# ended), that one is used: its link stays as it is.
start_isp() {
  local link="$DEMO_STATE/demo-isp"
  local log="$DEMO_STATE/demo-isp.log"
  local pidfile="$DEMO_STATE/demo-isp.pid"
  local pid
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = isp_sim ] \
        && [ -e "$link" ]; then
      echo "The simulated boot loader on $link is already running (process $pid); it is used."
      return 0
    fi
  fi
  # A link left by a loader that ended names no port of a running one.
  if [ -L "$link" ]; then rm -f "$link"; fi
  "$BIN/isp_sim" --link "$link" > "$log" 2>&1 &
  pid=$!
  PEERS+=("$pid")
  # The port is there once its link is (a loaded machine may take a while).
  local i
  for i in $(seq 100); do
    [ -e "$link" ] || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
  done
  if ! kill -0 "$pid" 2>/dev/null || [ ! -e "$link" ]; then
    echo "The simulated boot loader did not start; see $log" >&2
    exit 1
  fi
  echo "$pid" > "$pidfile"
  echo "Simulated LPC2103 boot loader on $link (chosen as Romflash's port)."
}

# The demo folder of a program as run.sh starts it, with the demo settings (so that Itemdesk and
# Tagsmith, started there or from TMK5824's demo, open their link dialogs on the demo scale):
# TMK5824's with the link file, its sheet and its update file; Itemdesk's with the sheet;
# Tagsmith's with the label.
demo_folder_for() {
  case "$1" in
    TMK5824) demo_folder --settings "$2" "$BIN/demo.cvx" "$BIN/demo.TXP" "$BIN/demo.MSG" "$BIN/demo.INFO" "$BIN/update.TXP" ;;
    Itemdesk) demo_folder --settings "$2" "$BIN/demo.TXP" "$BIN/demo.MSG" "$BIN/demo.INFO" ;;
    Tagsmith) demo_folder --settings "$2" "$BIN/demo.scr" ;;
  esac
}

# A program folder of the demo's own: the language files of the program folder and the named
# shipped files, each copied only when missing (later changes are kept), and links to the
# suite's programs; with --settings also the demo settings demo.CFG as SYSTEM.CFG.
demo_folder() {
  local settings=0
  if [ "$1" = --settings ]; then settings=1; shift; fi
  local dir=$1
  shift
  mkdir -p "$dir"
  if [ "$settings" = 1 ] && [ ! -f "$dir/SYSTEM.CFG" ]; then cp "$BIN/demo.CFG" "$dir/SYSTEM.CFG"; fi
  local f p
  for f in "$BIN"/*.lng "$@"; do
    [ -f "$dir/$(basename "$f")" ] || cp "$f" "$dir/"
  done
  for p in "${SUITE_PROGRAMS[@]}"; do
    # A link of an earlier build is renewed; a file the user put there is left alone.
    if [ -L "$dir/$p" ] || [ ! -e "$dir/$p" ]; then
      ln -sfn "$BIN/$p" "$dir/$p"
    fi
  done
}
