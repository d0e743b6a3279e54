#!/usr/bin/env bash
# Sets up, builds and runs every test. GUI tests get a private Xvfb display that this script
# starts and stops itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
"$root/tools/build.sh"
build="${TV_BUILD_DIR:-$root/build}"

xvfb_pid=""
display_file="$(mktemp)"
cleanup()
{
  rm -f "$display_file"
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
display_num="$(tr -d '[:space:]' < "$display_file")"
if [ -z "$display_num" ]; then
  echo "test.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display_num"

cd "$build"
ctest --output-on-failure -j "${TV_JOBS:-$(nproc)}" --timeout 600
