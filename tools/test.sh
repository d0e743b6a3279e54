#!/usr/bin/env bash
# Sets up, builds and runs every test. GUI tests get a private Xvfb display that this script
# starts and stops itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
"$root/tools/build.sh"
build="${TV_BUILD_DIR:-$root/build}"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
display_num=$(( 90 + RANDOM % 400 ))
Xvfb ":$display_num" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_num"
sleep 1

cd "$build"
ctest --output-on-failure -j "${TV_JOBS:-$(nproc)}" --timeout 600
