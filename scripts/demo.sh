#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the controller
# simulator with the sample machine, runs the demo host program against it,
# and stops the simulator again by its process id.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target drux-sim drux_demo >/dev/null

bin=build/release/bin
portfile=$(mktemp)
log=$(mktemp)
"$bin/drux-sim" --machine sim/machines/sample.json --listen 127.0.0.1:10000 --port-file "$portfile" >"$log" 2>&1 &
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
rundir=build/demo
mkdir -p "$rundir"
rm -f "$rundir/Run_Info.log"
(cd "$rundir" && "../release/bin/drux_demo")
echo "run log ($rundir/Run_Info.log):"
sed 's/^/  /' "$rundir/Run_Info.log"
