#!/usr/bin/env bash
# Installs the Debian packages that building and running need, and with
# "test" also those that testing and the benchmarks need. Installs nothing
# when everything is there; uses sudo when not root, and without either says
# which packages to install.
#
#   scripts/setup.sh [run|test]     (default: run)
set -euo pipefail

run_packages=(
  # build
  g++ cmake ninja-build pkg-config
  # the stand-in: windows and input, fonts, PNG frames
  libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev
  # at run time: the overlay's face, and the X core fonts that message boxes use
  fonts-liberation xfonts-base
)
test_packages=(
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev
  # the end-to-end tests of the real window and its message boxes
  xvfb xdotool x11-utils imagemagick libx11-dev
  # the Windows build, and its test on Wine's Direct3D 9
  g++-mingw-w64-x86-64-posix wine wine64
  # checks of the install and the Debian package
  appstream desktop-file-utils
)

case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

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
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Not root and no sudo here, so these Debian packages cannot be installed from this script; install them as root and run it again: ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
