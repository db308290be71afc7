#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the demo's workload against the simulator with random faults for a
# long time and reports what it costs:
#   scripts/soak.sh MINUTES
# Builds the stress program of the release preset and runs
# `drux_stress --soak` with the sample machine (sim/machines/sample.json):
# again and again DRUX_initial, the versions, positions and status with
# compensation on and off, DRUX_close, while the simulator injects faults of
# every kind. Prints resident memory, open descriptors and threads at the
# start and at the end, and the longest call. Runs in build/soak/.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ] || ! [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "usage: scripts/soak.sh MINUTES" >&2
  exit 2
fi

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target drux_stress
mkdir -p build/soak
cd build/soak
exec ../release/bin/drux_stress --soak --minutes "$1" --machine ../../sim/machines/sample.json
