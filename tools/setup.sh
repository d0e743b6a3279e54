#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Non-interactive and idempotent: quick when nothing is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  juce-modules-source
  libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev libasound2-dev libjack-jackd2-dev libgl-dev
  libcurl4-openssl-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libicu-dev libtag1-dev libmpg123-dev libfaad-dev libcld2-dev libsqlite3-dev libblkid-dev
  xvfb xauth fonts-liberation fonts-dejavu fonts-noto-cjk libxml2-utils
  sox lame ffmpeg mpg123 faad libsamplerate0-dev python3-mutagen
  libaubio-dev libqm-dsp-dev
  librubberband-dev libsoundtouch-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
