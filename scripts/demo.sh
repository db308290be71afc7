#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: installs what is missing, builds, starts the controller
# simulator with the sample machine, runs the demo host program against it,
# and stops the simulator again by its process id.
#   scripts/demo.sh [--port PORT]   (default 10000, the library's own port)
set -euo pipefail
cd "$(dirname "$0")/.."

port=10000
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    *) echo "usage: scripts/demo.sh [--port PORT]" >&2; exit 2 ;;
  esac
done
case "$port" in
  ''|*[!0-9]*) echo "scripts/demo.sh: --port takes a number from 1 to 65535" >&2; exit 2 ;;
esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "scripts/demo.sh: --port takes a number from 1 to 65535" >&2
  exit 2
fi

scripts/install-deps.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo --target drux-sim drux_demo >/dev/null

bin=$PWD/build/demo/bin
portfile=$(mktemp)
log=$(mktemp)
# Simulated time runs 20 times faster than real time, so that homing and the
# moves take seconds, not minutes.
"$bin/drux-sim" --machine sim/machines/sample.json --listen "127.0.0.1:$port" --port-file "$portfile" \
  --time-scale 20 >"$log" 2>&1 &
sim=$!
cleanup() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$portfile" "$log"
}
trap cleanup EXIT

# The simulator writes its port once it listens.
for _ in $(seq 1 100); do
  [ -s "$portfile" ] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "drux-sim did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "drux-sim (pid $sim) $(head -n 1 "$log")"

# The demo writes its run log into a directory of its own.
rundir=build/demo/run
mkdir -p "$rundir"
rm -f "$rundir/Run_Info.log"
(cd "$rundir" && DRUX_CONTROLLER="127.0.0.1:$port" "$bin/drux_demo")
echo "run log: $rundir/Run_Info.log ($(wc -l <"$rundir/Run_Info.log") lines)"
