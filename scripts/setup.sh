#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Installs nothing when everything is there; uses sudo when not root.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  # the stand-in: windows and input, fonts, PNG frames
  libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev fonts-liberation
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev
  # the end-to-end test of the real window
  xvfb xdotool x11-utils imagemagick libx11-dev
  # the Windows build, and its test on Wine's Direct3D 9
  g++-mingw-w64-x86-64-posix wine wine64
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
