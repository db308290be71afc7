#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package (release preset) and the Windows zip (windows
# preset) with CPack and checks what they hold:
#   - the .deb: its file list (the library with its symlinks, the header,
#     the CMake and pkg-config files, drux, drux-sim, the sample machines,
#     the copyright file), the control fields, the Depends line, the shlibs
#     entry and the library's SONAME; then it is unpacked into a scratch root
#     and a small C host is built against it with pkg-config and with
#     find_package, and run against the packaged drux-sim;
#   - the zip: its file list, and that VX_DRUX.def names exactly the
#     functions the header exports.
# Reuses the presets' build directories (build/release, build/windows), so a
# second run only packages again. DRUX_DEB_PRESET, DRUX_ZIP_PRESET,
# DRUX_DEB_BUILD_DIR and DRUX_ZIP_BUILD_DIR choose others. Exits non-zero
# with a message on the first mismatch.
# Needs, besides the build's own tools: dpkg-dev (dpkg-shlibdeps), file (both
# for the Depends line), unzip, pkgconf (pkg-config) and binutils (readelf).
set -euo pipefail
cd "$(dirname "$0")/.."
deb_preset=${DRUX_DEB_PRESET:-release}
zip_preset=${DRUX_ZIP_PRESET:-windows}
deb_build=${DRUX_DEB_BUILD_DIR:-build/$deb_preset}
zip_build=${DRUX_ZIP_BUILD_DIR:-build/$zip_preset}

fail() {
  echo "check-packages: $*" >&2
  exit 1
}
# Fails, showing the lines that differ, when two texts are not the same.
expect_same() {  # what expected actual
  if [ "$2" != "$3" ]; then
    echo "check-packages: $1 differs from what is expected (< expected, > found):" >&2
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | grep '^[<>]' >&2 || true
    exit 1
  fi
}

for need in cmake:cmake cpack:cmake ninja:ninja-build cc:gcc dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev \
            file:file unzip:unzip pkg-config:pkgconf readelf:binutils; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} not found (Debian package ${need#*:})"
done

header=include/VX_DRUX.h
version=$(sed -nE 's/^#define DRUX_VERSION_MAJOR ([0-9]+).*/\1/p' $header).$(
          sed -nE 's/^#define DRUX_VERSION_MINOR ([0-9]+).*/\1/p' $header).$(
          sed -nE 's/^#define DRUX_VERSION_PATCH ([0-9]+).*/\1/p' $header)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$header: no DRUX_VERSION_MAJOR/MINOR/PATCH"
major=${version%%.*}
exports=$(sed -nE 's/^DRUX_API .*[ *](DRUX_[A-Za-z0-9_]+) *\(.*/\1/p' $header | sort)
[ -n "$exports" ] || fail "$header: no DRUX_API declarations"

scratch=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# package <preset> <build dir> <generator>: configures, builds, packages.
package() {
  local preset=$1 dir=$2 generator=$3
  echo "== $generator package: $preset preset in $dir"
  cmake --preset "$preset" -B "$dir" >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; fail "configuring $dir failed"; }
  cmake --build "$dir" || fail "building $dir failed"
  rm -f "$dir"/packages/*.deb "$dir"/packages/*.zip
  (cd "$dir" && cpack -G "$generator") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G $generator in $dir failed"; }
}

# The CMake package's per-configuration file is named for the build type.
targets_file() {  # build dir
  local type
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
  echo "VX_DRUXTargets-${type:-noconfig}.cmake"
}

# ------------------------------------------------------------ the .deb
package "$deb_preset" "$deb_build" DEB
deb=$deb_build/packages/vx-drux_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"

expect_same "the control fields of $deb" \
  "Package: vx-drux
Version: $version" \
  "Package: $(dpkg-deb -f "$deb" Package)
Version: $(dpkg-deb -f "$deb" Version)"

# Depends comes from what the binaries link: the C and C++ runtimes only.
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//' | sort -u)
for name in $depends_names; do
  case $name in libc6 | libgcc-s1 | libstdc++6) ;;
    *) fail "$deb: Depends names $name: '$depends'" ;;
  esac
done
for name in libc6 libstdc++6; do
  grep -qx "$name" <<<"$depends_names" || fail "$deb: Depends lacks $name: '$depends'"
done

expect_same "the shlibs entry of $deb" "libVX_DRUX $major vx-drux (>= $version)" \
  "$(dpkg-deb -I "$deb" shlibs 2>&1)"

# Files and symbolic links, without the folders.
expect_same "the file list of $deb" \
  "$(sort <<EOF
./usr/bin/drux
./usr/bin/drux-sim
./usr/include/VX_DRUX.h
./usr/lib/cmake/VX_DRUX/VX_DRUXConfig.cmake
./usr/lib/cmake/VX_DRUX/VX_DRUXConfigVersion.cmake
./usr/lib/cmake/VX_DRUX/VX_DRUXTargets.cmake
./usr/lib/cmake/VX_DRUX/$(targets_file "$deb_build")
./usr/lib/libVX_DRUX.so -> libVX_DRUX.so.$major
./usr/lib/libVX_DRUX.so.$major -> libVX_DRUX.so.$version
./usr/lib/libVX_DRUX.so.$version
./usr/lib/pkgconfig/VX_DRUX.pc
./usr/share/doc/vx-drux/copyright
./usr/share/drux/machines/sample.json
./usr/share/drux/machines/sample.map
EOF
)" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort)"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
dynamic() {  # ELF file, entry kind: the bracketed names of that kind
  readelf -d "$1" | sed -nE "s/.*\\($2\\).*\\[(.*)\\]/\\1/p"
}
expect_same "the SONAME of libVX_DRUX.so.$version" "libVX_DRUX.so.$major" \
  "$(dynamic "$root/usr/lib/libVX_DRUX.so.$version" SONAME)"
grep -qx "libVX_DRUX.so.$major" <<<"$(dynamic "$root/usr/bin/drux" NEEDED)" ||
  fail "the packaged drux does not load libVX_DRUX.so.$major"
export LD_LIBRARY_PATH=$root/usr/lib
expect_same "drux --version" "drux $version" "$("$root/usr/bin/drux" --version 2>&1)"

# A host built against the unpacked package, run against the packaged
# drux-sim serving the packaged sample machine.
mkdir -p "$scratch/host" "$scratch/run"
cat >"$scratch/host/host.c" <<'EOF'
#include <stdio.h>
#include <VX_DRUX.h>

int main(void) {
  char serial[33] = {0};
  char version1[17] = {0};
  char version2[17] = {0};
  int result = DRUX_initial();
  if (result == DRUX_OK) result = DRUX_get_serialno(serial);
  if (result == DRUX_OK) result = DRUX_get_firmware(version1, version2);
  DRUX_close();
  printf("%d %s %s %s\n", result, serial, version1, version2);
  return result == DRUX_OK ? 0 : 1;
}
EOF
cat >"$scratch/host/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(drux_host C)
find_package(VX_DRUX 999 QUIET)
if(VX_DRUX_FOUND)
  message(FATAL_ERROR "find_package(VX_DRUX 999) accepted version ${VX_DRUX_VERSION}")
endif()
find_package(VX_DRUX ${WANTED} REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE drux::VX_DRUX)
set_target_properties(host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
EOF

echo "== a host built against the unpacked .deb"
export PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig PKG_CONFIG_PATH=
expect_same "pkg-config --modversion VX_DRUX" "$version" "$(pkg-config --modversion VX_DRUX)"
expect_same "the include folder pkg-config names" "$(realpath "$root/usr/include")" \
  "$(realpath "$(pkg-config --variable=includedir VX_DRUX)")"
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Werror "$scratch/host/host.c" $(pkg-config --cflags --libs VX_DRUX) \
  -o "$scratch/host/host-pkg-config" || fail "building a host with pkg-config failed"
if ! { cmake -S "$scratch/host" -B "$scratch/host/build" -G Ninja -DWANTED="$major.0" \
         -DCMAKE_PREFIX_PATH="$root/usr" && cmake --build "$scratch/host/build"; } >"$scratch/host.log" 2>&1; then
  cat "$scratch/host.log" >&2
  fail "building a host with find_package(VX_DRUX $major.0) failed"
fi

"$root/usr/bin/drux-sim" --listen 127.0.0.1:0 --port-file "$scratch/port" \
  --machine "$root/usr/share/drux/machines/sample.json" >"$scratch/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 300); do
  [ -s "$scratch/port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$scratch/sim.log" >&2; fail "the packaged drux-sim ended"; }
  sleep 0.1
done
port=$(tr -d '\r\n' <"$scratch/port" 2>/dev/null || true)
[[ $port =~ ^[0-9]+$ ]] || fail "the packaged drux-sim wrote no port in 30 s"
export DRUX_CONTROLLER=127.0.0.1:$port
serial=$(sed -nE 's/.*"serialNumber": *"([^"]*)".*/\1/p' "$root/usr/share/drux/machines/sample.json")
for host in "$scratch/host/host-pkg-config" "$scratch/host/build/host"; do
  out=$(cd "$scratch/run" && timeout 120 "$host") || fail "${host##*/} failed against drux-sim: $out"
  [[ $out == "0 $serial "* ]] || fail "${host##*/} printed '$out', expected '0 $serial ...'"
done
echo "   pkg-config and find_package hosts: $out"

# ------------------------------------------------------------ the zip
package "$zip_preset" "$zip_build" ZIP
top=VX_DRUX-$version-win64
zip=$zip_build/packages/$top.zip
[ -f "$zip" ] || fail "cpack made no $zip"
expect_same "the file list of $zip" \
  "$(sort <<EOF
$top/LICENSE
$top/bin/VX_DRUX.dll
$top/bin/drux-sim.exe
$top/bin/drux.exe
$top/include/VX_DRUX.h
$top/lib/VX_DRUX.def
$top/lib/VX_DRUX.dll.a
$top/lib/cmake/VX_DRUX/VX_DRUXConfig.cmake
$top/lib/cmake/VX_DRUX/VX_DRUXConfigVersion.cmake
$top/lib/cmake/VX_DRUX/VX_DRUXTargets.cmake
$top/lib/cmake/VX_DRUX/$(targets_file "$zip_build")
$top/lib/pkgconfig/VX_DRUX.pc
$top/share/drux/machines/sample.json
$top/share/drux/machines/sample.map
EOF
)" \
  "$(unzip -Z1 "$zip" | grep -v '/$' | sort)"

def=$(unzip -p "$zip" "$top/lib/VX_DRUX.def" | tr -d '\r')
expect_same "the head of VX_DRUX.def" "LIBRARY VX_DRUX.dll
EXPORTS" "$(head -n 2 <<<"$def")"
expect_same "the exports VX_DRUX.def names (against $header)" "$exports" \
  "$(tail -n +3 <<<"$def" | sed -E 's/^ +//' | sort)"

echo "== packages checked: $deb ($(wc -l <<<"$exports") exports), $zip"
