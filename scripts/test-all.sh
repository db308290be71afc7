#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: natively with gcc
# under AddressSanitizer and UndefinedBehaviorSanitizer, natively with clang,
# and the Windows build under Wine. Warnings are errors in all three builds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# A Wine prefix of our own, set up once before the tests run in parallel.
export WINEPREFIX="$PWD/build/wineprefix"
export WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p build
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w  # until the new prefix is complete
fi
"$wineserver" -p 2>/dev/null || true  # keep the server up between test processes
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

status=0
for preset in asan clang windows; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
for preset in asan clang windows; do
  echo "== $preset: tests"
  ctest --preset "$preset" || status=1
done
exit $status
