#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder, checks its control fields,
# unpacks it with dpkg-deb -x and runs its tool from there: --version, and a grade equal to the
# build's tool's.
#   package_test.sh BUILD_DIR VERSION FFMPEG
set -euo pipefail
build=$(realpath "$1") version=$2 ffmpeg=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/tintwell-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset TINTWELL_BUNDLE TINTWELL_KERNEL_LIBRARY TINTWELL_LIBRARY_ROOT TINTWELL_THREADS TINTWELL_LOG OCIO
export HOME=$work/home
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/tintwell_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tintwell ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = video ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for package in libc6 libstdc++6 libopenimageio; do
  [[ $depends == *"$package"* ]] || fail "Depends lacks $package: $depends"
done

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/tintwell usr/lib/tintwell/Tintwell.so usr/lib/tintwell/default.metallib \
    usr/lib/frei0r-1/tintwell.so usr/OFX/Plugins/Tintwell.ofx.bundle/Contents/Linux-x86-64/Tintwell.ofx \
    usr/share/man/man1/tintwell.1 usr/share/doc/tintwell/README.md; do
  [ -f "$work/root/$file" ] || fail "the package lacks /$file"
done

tool=$work/root/usr/bin/tintwell
[ "$("$tool" --version)" = "tintwell $version" ] || fail "--version printed: $("$tool" --version)"

"$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=48x32 -frames:v 1 -pix_fmt rgba "$work/in.png"
"$tool" library make "$work/library" >/dev/null
"$tool" look export "$work/look.d01" --library "$work/library" --set "Temperature=-600" --set "Saturation=-0.25" \
  >/dev/null
"$tool" grade "$work/in.png" -o "$work/unpacked.png" --library "$work/library" --look "$work/look.d01" >/dev/null
"$build/bin/tintwell" grade "$work/in.png" -o "$work/build.png" --library "$work/library" --look "$work/look.d01" \
  >/dev/null
cmp -s "$work/in.png" "$work/unpacked.png" && fail "the look does not show"
cmp "$work/build.png" "$work/unpacked.png" || fail "the unpacked tool grades otherwise than the build's"
echo "passed; Depends: $depends"
