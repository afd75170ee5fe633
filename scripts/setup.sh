#!/usr/bin/env bash
# Installs the Debian packages that building and running need, and with
# "test" also those that testing and the benchmarks need. Installs nothing
# when everything is there; uses sudo when not root, and without either says
# which packages to install.
#
#   scripts/setup.sh [run|package|test|arm64|web]     (default: run)
#
# "package" adds to "run" what `cpack -G DEB` needs; "arm64" adds to "test"
# the ARM64 cross build (the linux-arm64 preset); "web" adds to "run" only
# what the web page needs: Emscripten, the tools that fetch the sources of
# SDL2 and FreeType it builds for WebAssembly (scripts/web_deps.sh, from the
# web preset's configure), and the browser its tests drive. ("run" builds the
# desktop snapshot tool whose pictures those tests compare with.)
set -euo pipefail

run_packages=(
  # build
  g++ cmake ninja-build pkg-config
  # the stand-in: windows and input, fonts, PNG frames
  libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev libx11-dev
  # the mesh files' loaders (header-only as the program uses them): OBJ,
  # glTF with its JSON parser, and the image headers tinygltf comes with
  # (the program decodes no image)
  libtinyobjloader-dev libtinygltf-dev nlohmann-json3-dev libstb-dev
  # at run time: the overlay's face, and the X core fonts that message boxes use
  fonts-liberation xfonts-base
)
package_packages=(
  # the Debian package: CPack finds the libraries' packages with
  # dpkg-shlibdeps, which needs file
  dpkg-dev file
)
test_packages=(
  # tests and benchmarks (bench/startup.sh reads peak memory with GNU time)
  googletest libgtest-dev libbenchmark-dev time
  # the device bench's peer: Mesa's llvmpipe through EGL and OpenGL
  libegl-dev libgl-dev libopengl-dev
  # the end-to-end tests of the real window and its message boxes
  xvfb xdotool x11-utils imagemagick
  # the Windows build, and its test on Wine's Direct3D 9
  g++-mingw-w64-x86-64-posix wine wine64
  # the fuzzers: clang with libFuzzer and its sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # checks of the install and the Debian package
  appstream desktop-file-utils "${package_packages[@]}"
)
arm64_packages=(
  # the ARM64 build: Debian's cross compiler, qemu-user to run what it
  # builds, and the :arm64 development packages beside the host's
  g++-aarch64-linux-gnu qemu-user
  libsdl2-dev:arm64 libfreetype-dev:arm64 libfontconfig-dev:arm64 libpng-dev:arm64 libx11-dev:arm64
  libgtest-dev:arm64 libbenchmark-dev:arm64
)

web_packages=(
  # the web build: Debian's Emscripten (with its prebuilt system libraries,
  # its node and acorn), and dpkg-dev for the source packages of SDL2 and
  # FreeType that scripts/web_deps.sh builds with it
  emscripten dpkg-dev
  # Binaryen's optimiser, run once more over each page's program
  binaryen
  # the page's faces cut to the characters the overlay draws (pyftsubset)
  fonttools
  # its tests and benchmark in a real browser, and the self-contained page's
  # test in Firefox ESR (driven over the BiDi protocol it serves itself)
  chromium chromium-driver python3-selenium firefox-esr
  # GoogleTest's sources, built for WebAssembly for the device's suite run by node
  googletest
)

case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  arm64) packages=("${run_packages[@]}" "${test_packages[@]}" "${arm64_packages[@]}") ;;
  web) packages=("${run_packages[@]}" "${web_packages[@]}") ;;
  *)
    echo "usage: $0 [run|package|test|arm64|web]" >&2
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
# one apt at a time on a machine that builds several trees
lock=(flock /tmp/tf-apt.lock)
if [ "${1:-run}" = arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${lock[@]}" $sudo dpkg --add-architecture arm64
fi
"${lock[@]}" $sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${lock[@]}" $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
