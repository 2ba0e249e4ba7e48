#!/usr/bin/env bash
# Installs into a temporary prefix and runs the installed programs with the build and source trees
# out of reach (a private mount namespace with empty folders over them, when root): the installed
# tool grades as the build's tool does, FFmpeg through the installed frei0r module grades as the
# tool does, the test host renders a frame through the installed OpenFX bundle, and no installed
# file names either tree.
#   install_test.sh BUILD_DIR SOURCE_DIR FFMPEG OFX_HOST_PROGRAM
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") ffmpeg=$3 ofx_host=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/tintwell-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# Nothing of the machine's or the build's: no library, bundle or kernel named by the environment.
unset TINTWELL_BUNDLE TINTWELL_KERNEL_LIBRARY TINTWELL_LIBRARY_ROOT TINTWELL_THREADS TINTWELL_LOG OCIO
export HOME=$work/home
mkdir -p "$HOME"

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

for file in bin/tintwell lib/tintwell/Tintwell.so lib/tintwell/default.metallib lib/frei0r-1/tintwell.so \
    share/kdenlive/effects/frei0r_tintwell.xml share/shotcut/qml/filters/tintwell/ui.qml \
    OFX/Plugins/Tintwell.ofx.bundle/Contents/Linux-x86-64/Tintwell.ofx share/tintwell/farm-grade.sbatch \
    share/man/man1/tintwell.1 share/bash-completion/completions/tintwell share/doc/tintwell/README.md; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# Nothing test-only.
if find "$prefix" -name 'tintwell-rig' -o -name '*_tests' -o -name 'bench_*' -o -name 'mklibrary' | grep .; then
  fail "test-only files are installed"
fi
for tree in "$build" "$source"; do
  if grep -rlF "$tree" "$prefix"; then fail "installed files name $tree"; fi
done

# The installed completion completes the tool's commands.
completed=$(bash -c 'source "$1"; COMP_WORDS=(tintwell look ex); COMP_CWORD=2; _tintwell; echo "${COMPREPLY[*]}"' \
  bash "$prefix/share/bash-completion/completions/tintwell")
[ "$completed" = export ] || fail "the completion of 'tintwell look ex' is '$completed'"

# A small frame, a library and a look, made by the build's tool; its grade is the reference.
"$ffmpeg" -v error -nostdin -f lavfi -i testsrc2=size=64x36 -frames:v 1 -pix_fmt rgba "$work/in.png"
"$build/bin/tintwell" library make "$work/library" >/dev/null
"$build/bin/tintwell" look export "$work/warm.d01" --library "$work/library" \
  --set "Print Stock=Kodak Vision Color Print 2383" --set "Print Intensity=0.8" --set "Temperature=450" >/dev/null
"$build/bin/tintwell" grade "$work/in.png" -o "$work/build.png" --library "$work/library" --look "$work/warm.d01" \
  >/dev/null
cmp -s "$work/in.png" "$work/build.png" && fail "the look does not show"
# The test host goes beside the work, as the build tree will be out of reach.
cp "$ofx_host" "$work/ofx-host"

# What runs with the trees hidden; $1 is the working folder.
installed_run='
set -euo pipefail
work=$1 prefix=$1/prefix ffmpeg=$2
"$prefix/bin/tintwell" --version
"$prefix/bin/tintwell" grade "$work/in.png" -o "$work/installed.png" --library "$work/library" \
  --look "$work/warm.d01" >/dev/null
FREI0R_PATH=$prefix/lib/frei0r-1 "$ffmpeg" -v error -nostdin -i "$work/in.png" \
  -vf "format=rgba,frei0r=filter_name=tintwell:filter_params=$work/warm.d01|$work/library" \
  -f rawvideo -pix_fmt rgba "$work/ffmpeg.rgba"
"$ffmpeg" -v error -nostdin -i "$work/installed.png" -f rawvideo -pix_fmt rgba "$work/installed.rgba"
TINTWELL_LIBRARY_ROOT=$work/library "$work/ofx-host" "$prefix/OFX/Plugins" "$work/warm.d01" >"$work/ofx.txt"
'

hidden=no
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  # The build folder may lie inside the source folder: hide it first, then the source folder.
  unshare -m bash -c '
    set -e
    mount -t tmpfs -o ro tintwell-hidden "$1"
    mount -t tmpfs -o ro tintwell-hidden "$2"
    [ ! -e "$1/bin/tintwell" ] && [ ! -e "$2/CMakeLists.txt" ]
    shift 2
    bash -c "$0" bash "$@"' "$installed_run" "$build" "$source" "$work" "$ffmpeg" >"$work/version.txt"
  hidden=yes
else
  bash -c "$installed_run" bash "$work" "$ffmpeg" >"$work/version.txt"
fi

version=$(cat "$work/version.txt")
[[ $version =~ ^tintwell\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
cmp "$work/build.png" "$work/installed.png" || fail "the installed tool grades otherwise than the build's"
cmp "$work/installed.rgba" "$work/ffmpeg.rgba" || fail "FFmpeg with the installed module grades otherwise than the tool"
[ "$(cat "$work/ofx.txt")" = rendered ] || fail "the installed OpenFX bundle did not render"

if [ "$hidden" = no ]; then
  echo "skipped: not root (or no mount namespace): the installed programs ran with the trees in reach"
  exit 77
fi
echo "passed"
