#!/usr/bin/env bash
# Sets up, builds and starts tunevault from the folder that holds its generated skin.
# Without a display it runs under a private Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
"$root/tools/build.sh" tv_product
build="${TV_BUILD_DIR:-$root/build}"
cd "$build/bin"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./tunevault "$@"
fi
exec ./tunevault "$@"
