# The parts of scripts/run.sh's demos, sourced by it (and by the test of the demo folders).
#   BIN                  the folder of the built programs
#   DEMO_STATE           where the demo's simulated peers keep their record logs, process numbers,
#                        users and the scale's sales state (build/)
#   DEMO_SCALE_ADDRESS   the simulated scale's UDP address (127.0.0.2)
#   PEERS                the simulated peers this script started (its children)
# The simulated peers' process numbers are kept in DEMO_STATE (demo-scale.pid, demo-isp.pid). A
# peer is shared: every run.sh that uses it (the one that started it or a later one) is one of its
# users (a file in demo-scale.users or demo-isp.users), and the last user to end stops it, after
# the programs its demo started (Itemdesk or Tagsmith from TMK5824's menu) have ended too.
# demo-scale.sales keeps up to which sale an upload freed, so that the next start of the scale
# does not hold those sales again (delete it for the three days of sales afresh).

# The suite's programs: each demo folder links to the built ones, so that the programs find one
# another there as they do in a real program folder.
SUITE_PROGRAMS=(TMK5824 Itemdesk Tagsmith Romflash)
USED_PEERS=()

# The start time of process $1 (field 22 of its stat), which tells it from a later process that
# got the same number; fails when there is no such process.
proc_start() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

# Takes (or, with -u, gives back) the lock of peer $1's users: starting the peer, joining it and
# leaving it happen one script at a time.
peer_lock() {
  if [ "$1" = -u ]; then
    flock -u 9
    exec 9>&-
    return 0
  fi
  exec 9>"$DEMO_STATE/$1.lock"
  flock 9
}

# This script uses peer $1 (demo-scale or demo-isp) from now on.
use_peer() {
  mkdir -p "$DEMO_STATE/$1.users"
  proc_start $$ > "$DEMO_STATE/$1.users/$$"
  USED_PEERS+=("$1")
}

# The number of scripts still using peer $1; the files of users that ended are removed.
peer_users() {
  local f n=0
  for f in "$DEMO_STATE/$1.users"/*; do
    [ -e "$f" ] || continue
    if [ "$(proc_start "$(basename "$f")" 2>/dev/null || true)" = "$(cat "$f" 2>/dev/null)" ]; then
      n=$((n + 1))
    else
      rm -f "$f"
    fi
  done
  echo "$n"
}

# The process of peer $1 when it runs (its number in its pid file, and its name).
peer_process() {
  local pid comm
  case "$1" in
    demo-scale) comm=ScaleSim ;;
    demo-isp) comm=isp_sim ;;
  esac
  pid=$(cat "$DEMO_STATE/$1.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$comm" ]; then
    echo "$pid"
  fi
}

# Stops peer $1 and waits until it has ended (so that the next start finds its address free).
stop_peer() {
  local pid i
  pid=$(peer_process "$1")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || true
  rm -f "$DEMO_STATE/$1.pid"
}

# The processes that the program this script started left running (started with
# SCALESUITE_DEMO_RUN set to this script's number, as run.sh starts its program). Read with the
# shell's own commands: a loaded machine starts processes slowly.
demo_programs_left() {
  local p entry
  local -a environment
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    environment=()
    mapfile -d '' -t environment 2>/dev/null < "$p/environ" || continue
    for entry in "${environment[@]}"; do
      if [ "$entry" = "SCALESUITE_DEMO_RUN=$$" ]; then
        echo "${p#/proc/}"
        break
      fi
    done
  done
}

# At the end of the script: once the programs its demo started have ended, it leaves the peers it
# used, and stops each one that no other script uses any more.
release_peers() {
  local name told=0
  if [ ${#USED_PEERS[@]} -gt 0 ]; then
    while [ -n "$(demo_programs_left)" ]; do
      if [ "$told" = 0 ]; then
        echo "The simulated peers stay until the programs started from the demo have ended."
        told=1
      fi
      sleep 0.5
    done
  fi
  for name in "${USED_PEERS[@]}"; do
    peer_lock "$name"
    rm -f "$DEMO_STATE/$name.users/$$"
    if [ "$(peer_users "$name")" = 0 ]; then
      stop_peer "$name"
    fi
    peer_lock -u
  done
  USED_PEERS=()
}

# A simulated scale of the KM family on DEMO_SCALE_ADDRESS:5001. When the demo's scale is
# already running (started by an earlier run.sh that has not ended), that one is used.
start_scale() {
  local address="${DEMO_SCALE_ADDRESS:-127.0.0.2}"
  local log="$DEMO_STATE/demo-scale.log"
  local pidfile="$DEMO_STATE/demo-scale.pid"
  local pid
  peer_lock demo-scale
  pid=$(peer_process demo-scale)
  if [ -n "$pid" ]; then
    use_peer demo-scale
    peer_lock -u
    echo "The simulated scale on $address:5001 is already running (process $pid); it is used."
    return 0
  fi
  "$BIN/ScaleSim" --scale "udp=$address,plu=unlimited,family=KM,messages=20000,sales=90,salesdays=3,salesstate=$DEMO_STATE/demo-scale.sales" \
    --quiet --log "$log" &
  pid=$!
  PEERS+=("$pid")
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "The simulated scale did not start (is $address:5001 in use?); see $log" >&2
    exit 1
  fi
  echo "$pid" > "$pidfile"
  use_peer demo-scale
  peer_lock -u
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
  peer_lock demo-isp
  pid=$(peer_process demo-isp)
  if [ -n "$pid" ] && [ -e "$link" ]; then
    use_peer demo-isp
    peer_lock -u
    echo "The simulated boot loader on $link is already running (process $pid); it is used."
    return 0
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
  use_peer demo-isp
  peer_lock -u
  echo "Simulated LPC2103 boot loader on $link (chosen as Romflash's port)."
}

# The demo folder of a program as run.sh starts it, with the demo settings (so that Itemdesk and
# Tagsmith, started there or from TMK5824's demo, open their link dialogs on the demo scale):
# TMK5824's with the link file, its sheet, its update file and its label D0; Itemdesk's with the sheet;
# Tagsmith's with the label.
demo_folder_for() {
  case "$1" in
    TMK5824) demo_folder --settings "$2" "$BIN/demo.cvx" "$BIN/demo.TXP" "$BIN/demo.MSG" "$BIN/demo.INFO" "$BIN/update.TXP" "$BIN/demo.scr" ;;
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
