#!/usr/bin/env bash
# Sets up, checks the layering of the sources (tools/check_layers.py: a failure stops here),
# builds and runs every test, then runs the outside-input tests again under the
# sanitizers. GUI tests get a private Xvfb display that this script starts and stops itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
python3 "$root/tools/check_layers.py" "$root"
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

( cd "$build" && ctest --output-on-failure -j "${TV_JOBS:-$(nproc)}" --timeout 600 )

# Second stage: the tests of the code that reads databases, analysis files, audio files and
# peers' messages run again under AddressSanitizer and UBSan. Only our code is instrumented, and
# without optimisation, so the stage stays short. TV_SANITIZE_STAGE=0 skips it.
if [ "${TV_SANITIZE_STAGE:-1}" != 0 ]; then
  asan="${TV_ASAN_BUILD_DIR:-$build-asan}"
  TV_BUILD_DIR="$asan" \
  TV_CMAKE_ARGS="-DTV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0" \
    "$root/tools/build.sh" Cellar Signpost Quencher cellar_engine_tests cellar_schema_tests cellar_procedures_tests \
      cellar_procedures_device_tests cellar_procedures_library_tests cellar_transport_tests tv_daemons_tests \
      tv_analysis_tests tv_engine_tests tv_library_client_tests tv_library_model_tests tv_library_interchange_tests \
      tv_devices_tests tv_library_tests
  cd "$asan"
  # Test programs this stage does not build are listed by CTest as "<target>_NOT_BUILT".
  ctest --output-on-failure -j "${TV_JOBS:-$(nproc)}" --timeout 600 -E '_NOT_BUILT$'
fi
