#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the two programs stating the build's
# version, a desktop entry that names the installed program by its absolute
# path and passes desktop-file-validate, AppStream metainfo that
# `appstreamcli validate` accepts, a man page for each program, the icon at
# 16, 32, 48, 128 and 256 pixels in the hicolor theme, and the licence.
# Usage: install_test.sh <build dir> <version>
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "install"; }

for program in tangent-frames tangent-frames-snapshot; do
  [ -x "$prefix/bin/$program" ] || fail "no bin/$program"
  # a cross build's programs start through its emulator (TF_EMULATOR, from CMake)
  [ "$(${TF_EMULATOR:-} "$prefix/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || fail "no man page for $program"
  grep -q "^\.TH .*\"tangent-frames $version\"" "$page" || fail "$program.1 does not state version $version"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$program.1: $warnings"
  fi
done

# every option the snapshot tool's help lists is in its man page
page="$prefix/share/man/man1/tangent-frames-snapshot.1"
for option in $(${TF_EMULATOR:-} "$prefix/bin/tangent-frames-snapshot" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$page" || fail "tangent-frames-snapshot.1 lacks $option"
done

# the exit codes each program's help lists are the ones its man page documents
exit_codes() { grep -oE '(^|: |, |; )[0-9]+( |$)' | tr -dc '0-9\n' | sort -u | tr '\n' ' '; }
for program in tangent-frames tangent-frames-snapshot; do
  listed=$(${TF_EMULATOR:-} "$prefix/bin/$program" --help | sed -n '/^Exit status:/,$p' | exit_codes)
  documented=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' "$prefix/share/man/man1/$program.1" | exit_codes)
  [ -n "$listed" ] && [ "$listed" = "$documented" ] ||
    fail "$program --help lists exit codes '$listed', its man page '$documented'"
done

desktop="$prefix/share/applications/tangent-frames.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
[ "$(sed -n 's/^Exec=//p' "$desktop")" = "$prefix/bin/tangent-frames %f" ] ||
  fail "Exec is not the installed program with the file to open: $(grep '^Exec=' "$desktop")"
# the mesh files a file manager offers to open with it
[ "$(sed -n 's/^MimeType=//p' "$desktop")" = "model/obj;model/gltf+json;model/gltf-binary;" ] ||
  fail "the mesh files' types are not offered: $(grep '^MimeType=' "$desktop")"
# no error, warning or hint (such as more than one main category)
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $validation"
[ -z "$validation" ] || fail "desktop-file-validate: $validation"

metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo does not state version $version"

for size in 16 32 48 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/tangent-frames.png" ] || fail "no ${size}x${size} icon"
done
[ -f "$prefix/share/doc/tangent-frames/copyright" ] || fail "no licence"
echo PASS
