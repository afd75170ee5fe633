#!/usr/bin/env bash
# The Debian package from `cpack -G DEB`: its control file (name, version,
# architecture, the run-time libraries and fonts it depends on), its contents
# (everything under /usr, nothing of the build), apt's own resolution of it
# (`apt-get install --simulate ./tangent-frames_*.deb`), and its desktop
# entry, whose command starts the packaged program on a display of its own:
# its window appears, and Escape ends it with exit code 0.
# Installing it for real in a fresh Debian root would need a debootstrap of
# several minutes; the simulated install resolves the same dependencies.
# Usage: deb_test.sh <build dir> <version>
set -euo pipefail
build=$1
version=$2
source "$(dirname "$0")/../support/display.sh"

arch=$(dpkg --print-architecture)

# without dpkg-shlibdeps (a PATH that holds only file) cpack stops and says
# what to install, instead of making a package without its libraries
mkdir "$work/bare-path"
ln -s "$(command -v file)" "$work/bare-path/file"
if PATH="$work/bare-path" "$(command -v cpack)" -G DEB --config "$build/CPackConfig.cmake" -B "$work/bare" \
  >"$work/bare.log" 2>&1; then
  fail "cpack made a package without dpkg-shlibdeps"
fi
grep -q "needs dpkg-shlibdeps to find the libraries it depends" "$work/bare.log" ||
  { cat "$work/bare.log" >&2; fail "cpack without dpkg-shlibdeps did not say what it needs"; }
if ls "$work/bare"/*.deb >/dev/null 2>&1; then fail "a package was left without dpkg-shlibdeps"; fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$work/out/tangent-frames_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

# the control file
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tangent-frames ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
depends=$(field Depends)
for dependency in libsdl2-2.0-0 libfreetype6 libfontconfig1 libpng16-16 libc6 libstdc++6 \
  fonts-liberation xfonts-base; do
  [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: $depends"
done
[[ "$(dpkg-deb -I "$deb")" == *" Description: shows the normal, tangent and binormal"* ]] || fail "no description"

# the contents: everything under /usr
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
for path in ./usr/bin/tangent-frames ./usr/bin/tangent-frames-snapshot \
  ./usr/share/applications/tangent-frames.desktop ./usr/share/man/man1/tangent-frames.1 \
  ./usr/share/man/man1/tangent-frames-snapshot.1 ./usr/share/doc/tangent-frames/copyright; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
grep -qx './usr/share/metainfo/.*\.metainfo\.xml' "$work/contents" || fail "no metainfo"
for size in 16 32 48 128 256; do
  grep -qxF "./usr/share/icons/hicolor/${size}x${size}/apps/tangent-frames.png" "$work/contents" ||
    fail "the package lacks the ${size}x${size} icon"
done
outside=$(grep -v '^\./usr/\|^\./$\|^\./usr$' "$work/contents" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# apt resolves it and its dependencies
apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install it"; }
grep -q "^Inst tangent-frames " "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install it"; }

# the desktop entry launches the packaged program
dpkg-deb -x "$deb" "$work/root"
desktop="$work/root/usr/share/applications/tangent-frames.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "/usr/bin/tangent-frames %f" ] || fail "Exec=$exec_line"
command=${exec_line% %f}
[ "$(sed -n 's/^MimeType=//p' "$desktop")" = "model/obj;model/gltf+json;model/gltf-binary;" ] ||
  fail "the mesh files' types are not offered: $(grep '^MimeType=' "$desktop")"
# no error, warning or hint (such as more than one main category)
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $validation"
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
appstreamcli validate --no-net --pedantic "$work"/root/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"

start_xvfb 24 || fail "no display"
# as a file manager starts it for a mesh file: %f is the file
mesh="$(cd "$(dirname "$0")/../meshes" && pwd)/cube_seams.obj"
SDL_VIDEODRIVER=x11 timeout 30 "$work/root$command" "$mesh" >"$work/program.log" 2>&1 &
program_pid=$!
title="Tangent Frames: Normals, Tangents and Binormals"
wait_for_window "$title" 20 "$program_pid" || fail "the desktop entry's command showed no window for $mesh"
xdotool windowfocus "$window"
xdotool key Escape
code=0
wait "$program_pid" || code=$?
program_pid=""
[ "$code" -eq 0 ] || fail "the desktop entry's command ended with $code after Escape"
echo PASS
