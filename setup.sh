#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, then configures the build.
#   ./setup.sh                 configure build/ (RelWithDebInfo)
#   ./setup.sh --sanitize      configure build-asan/ (Clang, AddressSanitizer + UndefinedBehaviorSanitizer,
#                              and the libFuzzer targets on the same product libraries)
# Idempotent: packages already present are not touched, and a configured build is left as it is.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  # build (lld links the big test binaries several times faster than the default linker)
  cmake ninja-build g++ ccache pkg-config python3 lld
  # libraries of the program
  libsdl2-dev libx11-dev libepoxy-dev zlib1g-dev libsndfile1-dev nlohmann-json3-dev
  libsodium-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # the fonts made at build time
  libfreetype-dev fonts-dejavu-core
  # tests, benchmarks and fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth libgl1-mesa-dri mosquitto stun-server
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo)
  else
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: run this script as root (or with password-less sudo), or install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The packaged servers are started by the tests on free loopback ports, never as system services.
  for svc in mosquitto stun-server; do
    if command -v systemctl >/dev/null 2>&1; then "${as_root[@]}" systemctl disable --now "$svc" >/dev/null 2>&1 || true; fi
    if command -v service >/dev/null 2>&1; then "${as_root[@]}" service "$svc" stop >/dev/null 2>&1 || true; fi
  done
fi

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSK_SANITIZE=ON -DSK_FUZZ=ON
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  # A build-asan/ of the older kind (GCC, no fuzz targets) is made again from scratch.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^SK_FUZZ:BOOL=ON$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
