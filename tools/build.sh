#!/usr/bin/env bash
# Configures and builds tunevault into build/ (or $TV_BUILD_DIR). Extra arguments go to ninja.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TV_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Configuring again is quick, and picks up folders that gained a CMakeLists.txt since.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TV_CMAKE_ARGS:-} >/dev/null
jobs="${TV_JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs" -- "$@"
