#!/usr/bin/env bash
# Builds SDL2 and FreeType for WebAssembly from Debian's own source packages,
# of the very versions the Linux build links (libsdl2-dev, libfreetype-dev),
# into a build tree's deps/ folder, and takes the mesh files' loaders
# (tinyobjloader, tinygltf, nlohmann-json: header-only, compiled by the
# program itself) from theirs, of the versions the Linux build includes:
#
#   scripts/web_deps.sh BUILD_DIR      (the web preset's configure runs it)
#
# The sources come through apt-get source with a source list and state of
# this script's own (under BUILD_DIR/deps/apt), so the machine's apt setup is
# never touched. Done once per tree: a finished build leaves a stamp naming
# the versions, and a later run with the same versions does nothing (the
# loaders have a stamp of their own, so adding them rebuilds nothing else).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(mkdir -p "$1" && cd "$1" && pwd)"
deps="$build_dir/deps"
prefix="$deps/install"
jobs="${JOBS:-$(nproc)}"
# Debian's Emscripten tools need Debian's acorn, which a node from elsewhere
# does not find on its own
export NODE_PATH=/usr/share/nodejs

version_of() {
  dpkg-query -W -f='${source:Version}' "$1:$(dpkg --print-architecture)" 2>/dev/null || true
}
sdl_version="$(version_of libsdl2-dev)"
freetype_version="$(version_of libfreetype-dev)"
if [ -z "$sdl_version" ] || [ -z "$freetype_version" ]; then
  echo "web_deps.sh: libsdl2-dev and libfreetype-dev name the versions to build; run scripts/setup.sh web" >&2
  exit 1
fi
stamp="$prefix/versions"
# the recipe's own number moves with any change to how they are built below
recipe=4
wanted="libsdl2 $sdl_version, freetype $freetype_version, recipe $recipe"
# the loaders' source packages and versions (nlohmann-json3-dev is for every
# architecture at once)
loader_version() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null || true; }
loaders=("$(loader_version libtinyobjloader-dev)" "$(loader_version libtinygltf-dev)"
         "$(loader_version nlohmann-json3-dev)")
for loader in "${loaders[@]}"; do
  if [ -z "$loader" ]; then
    echo "web_deps.sh: libtinyobjloader-dev, libtinygltf-dev and nlohmann-json3-dev name the loaders' versions; run scripts/setup.sh web" >&2
    exit 1
  fi
done
loader_stamp="$prefix/loader-versions"
loaders_wanted="${loaders[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$loader_stamp" ] &&
   [ "$(cat "$loader_stamp")" = "$loaders_wanted" ]; then
  exit 0
fi
for tool in emcmake emmake dpkg-source; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web_deps.sh: $tool is missing; run scripts/setup.sh web" >&2
    exit 1
  fi
done
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  echo "Building for WebAssembly from Debian's sources: $wanted"
fi

# apt with a private source list of deb-src entries for the suites the
# machine's packages come from, and private lists and caches
apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
mirror="${TF_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
security="${TF_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
cat >"$apt_dir/sources.list" <<EOF
deb-src $mirror $suite main
deb-src $mirror $suite-updates main
deb-src $security $suite-security main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
)
# as root, apt would try its sandbox user on files it cannot reach
if [ "$(id -u)" -eq 0 ]; then apt_options+=(-o "APT::Sandbox::User=root"); fi
apt-get "${apt_options[@]}" update -qq

# the loaders: their headers, as Debian's patches leave them (tinygltf
# including nlohmann/json.hpp)
fetch_loaders() {
  [ -f "$loader_stamp" ] && [ "$(cat "$loader_stamp")" = "$loaders_wanted" ] && return 0
  loader_sources="$deps/src-loaders"
  rm -rf "$loader_sources"
  mkdir -p "$loader_sources" "$prefix/include/nlohmann"
  (cd "$loader_sources" && apt-get "${apt_options[@]}" source -qq "${loaders[@]}" >/dev/null)
  find_source() { find "$loader_sources" -maxdepth 1 -type d -name "$1-*" | head -n 1; }
  cp "$(find_source tinyobjloader)/tiny_obj_loader.h" "$(find_source tinygltf)/tiny_gltf.h" "$prefix/include/"
  cp "$(find_source nlohmann-json3)/single_include/nlohmann/json.hpp" "$prefix/include/nlohmann/"
  grep -q '#include <nlohmann/json.hpp>' "$prefix/include/tiny_gltf.h" ||
    { echo "web_deps.sh: tinygltf's source does not include nlohmann/json.hpp as Debian's package does" >&2; exit 1; }
  rm -rf "$loader_sources"
  echo "$loaders_wanted" >"$loader_stamp"
  echo "The mesh loaders' headers from Debian's sources: $loaders_wanted"
}
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  fetch_loaders
  exit 0
fi

sources="$deps/src"
rm -rf "$sources"
mkdir -p "$sources"
(cd "$sources" && apt-get "${apt_options[@]}" source -qq \
  "libsdl2=$sdl_version" "freetype=$freetype_version" >/dev/null)
sdl_source="$(find "$sources" -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)"
freetype_source="$(find "$sources" -maxdepth 1 -type d -name 'freetype-*' | head -n 1)"

# Both are built for size: neither runs in a frame's hot path (SDL copies a
# shown frame in the browser's own code, and a glyph is rendered by FreeType
# once, then drawn from the stand-in's cache), and the page downloads them.
size_flags="-Oz -DNDEBUG"
# and SDL without its optimised blitters, RLE and YUV conversions, which
# only a surface conversion would use, never a frame (the stand-in swaps a
# frame's bytes for the canvas itself); what converts still works, slowly
sdl_flags="$size_flags -DSDL_LEAN_AND_MEAN=1"

# the stand-in uses SDL's video, events and message boxes on one thread;
# everything else stays out of the page, the dummy and offscreen video
# drivers too (they would bring all of SDL's surface converters in: the
# dummy driver can save frames as BMP files)
rm -rf "$deps/build-sdl2" "$deps/build-freetype" "$prefix"
emcmake cmake -S "$sdl_source" -B "$deps/build-sdl2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="$sdl_flags" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
  -DSDL_RENDER=OFF -DSDL_THREADS=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_DUMMYVIDEO=OFF \
  -DSDL_OFFSCREEN=OFF >/dev/null
cmake --build "$deps/build-sdl2" -j "$jobs" >/dev/null
cmake --install "$deps/build-sdl2" >/dev/null

# FreeType alone: the fonts the page ships are plain TrueType files, so its
# module list is the TrueType driver, the sfnt tables it reads and the
# smooth renderer (the others, from Type 1 to the auto-hinter, which TrueType
# faces with their own hinting never use, then stay out of the link), and
# the options for what the shipped faces do not hold (compressed WOFF, font
# variations, colour layers, BDF properties) are off
cat >"$freetype_source/include/freetype/config/ftmodule.h" <<'MODULES'
/* the web build's modules (scripts/web_deps.sh) */
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
MODULES
options_h="$freetype_source/include/freetype/config/ftoption.h"
for option in FT_CONFIG_OPTION_USE_ZLIB TT_CONFIG_OPTION_GX_VAR_SUPPORT TT_CONFIG_OPTION_COLOR_LAYERS \
              TT_CONFIG_OPTION_BDF; do
  grep -q "^#define $option\b" "$options_h" || { echo "web_deps.sh: $option is not in $options_h" >&2; exit 1; }
  sed -i "s|^#define $option\b.*|/* $option: off in the web build */|" "$options_h"
done
emcmake cmake -S "$freetype_source" -B "$deps/build-freetype" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="$size_flags" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
  -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON >/dev/null
cmake --build "$deps/build-freetype" -j "$jobs" >/dev/null
cmake --install "$deps/build-freetype" >/dev/null

rm -rf "$sources" "$deps/build-sdl2" "$deps/build-freetype"
echo "$wanted" >"$stamp"
echo "Built into $prefix: $wanted"
fetch_loaders
