#!/usr/bin/env bash
# Whole-command benchmark of `tintwell grade`: FRAMES frames of WIDTHxHEIGHT half-float EXR graded
# with a full look (every stage, every library LUT) through the GPU path (the default) at 1 and 2
# threads and through the CPU path (--cpu) at 2, against OpenColorIO's ocioconvert applying the
# 65-point .cube that `tintwell bake` makes of the same look (the cube is first read back and
# re-baked by ociobakelut, which checks that OpenColorIO accepts it). Reports medians (hyperfine),
# frames per second and the ratio of frame rates tintwell / OpenColorIO (above 1: tintwell is
# faster), the median peak memory of one frame graded on one thread by each and its ratio
# tintwell / OpenColorIO, then where a one-thread run spends its time, by library, when perf is at
# hand. Needs the
# tool, the kernel library (and, for 65-point library LUTs, mklibrary) built:
#   cmake --build build --target tintwell tintwell_kernel mklibrary
#
#   bench/tool/grade_bench.sh            # BUILD_DIR=build FRAMES=16 WIDTH=3840 HEIGHT=2160 RUNS=3
#   FRAMES=4 RUNS=2 bench/tool/grade_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
# shellcheck source=typical_look.sh
source bench/tool/typical_look.sh
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
FRAMES=${FRAMES:-16}
WIDTH=${WIDTH:-3840}
HEIGHT=${HEIGHT:-2160}
RUNS=${RUNS:-3}
TOOL=$BUILD_DIR/bin/tintwell

for command in hyperfine oiiotool ocioconvert ociobakelut /usr/bin/time; do
  command -v "$command" >/dev/null || { echo "grade_bench: $command is missing (run scripts/setup)" >&2; exit 1; }
done
[ -x "$TOOL" ] || { echo "grade_bench: build the tool first: cmake --build $BUILD_DIR --target tintwell" >&2; exit 1; }
KERNEL=$BUILD_DIR/lib/tintwell/default.metallib
[ -f "$KERNEL" ] || { echo "grade_bench: build the kernel library first: cmake --build $BUILD_DIR --target tintwell_kernel" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tintwell-grade-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/frames" "$WORK/out-1" "$WORK/out-2" "$WORK/out-cpu-2" "$WORK/out-ocio-1" "$WORK/out-ocio-2"

echo "== sample library, frames and the look"
# Library LUTs of 65 points, as shipped looks have, when the generator is built; else the
# tool's own sample library (33 points).
MKLIBRARY=$BUILD_DIR/lutlib/mklibrary/mklibrary
if [ -x "$MKLIBRARY" ]; then
  "$MKLIBRARY" "$WORK/library" --lut-size 65 --kernel "$KERNEL" >/dev/null
else
  echo "grade_bench: $MKLIBRARY is not built; using 33-point library LUTs" >&2
  "$TOOL" library make "$WORK/library" >/dev/null
fi
export TINTWELL_LIBRARY_ROOT=$WORK/library
make_frame "$WORK/frame.exr" "$WIDTH" "$HEIGHT"
for i in $(seq -f "%04g" 1 "$FRAMES"); do cp "$WORK/frame.exr" "$WORK/frames/frame_$i.exr"; done

"$TOOL" bake "$WORK/look65.cube" --size 65 "${LOOK[@]}" >/dev/null
ociobakelut --lut "$WORK/look65.cube" --format resolve_cube --cubesize 65 "$WORK/look65-ocio.cube" >/dev/null

# OpenImageIO reads and writes with a pool of threads by default; ocioconvert has no option for
# it, so each of its processes is held to one thread (tintwell's --threads sets the same limits).
ONE_THREAD="OPENIMAGEIO_OPTIONS=threads=1,exr_threads=1"

quote() { printf '%q ' "$@"; }
LOOK_ARGS=$(quote "${LOOK[@]}")
FRAME_LIST=$(quote "$WORK"/frames/*.exr)

echo "== timing $FRAMES frames of ${WIDTH}x${HEIGHT} ($RUNS runs each)"
hyperfine --runs "$RUNS" --warmup 0 --export-csv "$WORK/results.csv" \
  --command-name "tintwell grade 1 thread" \
  "$TOOL grade --threads 1 --out-dir $WORK/out-1 $LOOK_ARGS $FRAME_LIST" \
  --command-name "tintwell grade 2 threads" \
  "$TOOL grade --threads 2 --out-dir $WORK/out-2 $LOOK_ARGS $FRAME_LIST" \
  --command-name "tintwell grade --cpu 2 threads" \
  "$TOOL grade --cpu --threads 2 --out-dir $WORK/out-cpu-2 $LOOK_ARGS $FRAME_LIST" \
  --command-name "ocioconvert --lut 1 process" \
  "for f in $FRAME_LIST; do $ONE_THREAD ocioconvert --lut $WORK/look65-ocio.cube \$f $WORK/out-ocio-1/\$(basename \$f) >/dev/null; done" \
  --command-name "ocioconvert --lut 2 processes" \
  "printf '%s\n' $FRAME_LIST | xargs -P 2 -I{} sh -c '$ONE_THREAD ocioconvert --lut $WORK/look65-ocio.cube {} $WORK/out-ocio-2/\$(basename {}) >/dev/null'"

echo
echo "== both apply the same look (first frame, tintwell 1 thread vs ocioconvert; the .cube is a 65-point sampling)"
oiiotool "$WORK/out-1/frame_0001.exr" "$WORK/out-ocio-1/frame_0001.exr" --diff 2>&1 | grep -E "Mean error|Max error" || true

echo
echo "== results (median seconds for $FRAMES frames)"
awk -F, -v frames="$FRAMES" 'NR > 1 {
    name[NR] = $1; median[NR] = $4; cpu[NR] = $5 + $6
  }
  END {
    # CPU seconds (user + system, mean of the runs) tell how much of a loaded machine a run had.
    for (i = 2; i <= NR; ++i)
      printf "%-32s %8.2f s  %6.2f fps  (%.2f CPU s)\n", name[i], median[i], frames / median[i], cpu[i]
    printf "fps ratio tintwell / OpenColorIO, 1 thread:  %.2f\n", median[5] / median[2]
    printf "fps ratio tintwell / OpenColorIO, 2 threads: %.2f\n", median[6] / median[3]
    printf "fps ratio --cpu / OpenColorIO, 2 threads:    %.2f\n", median[6] / median[4]
    printf "tintwell speed-up 1 -> 2 threads:            %.2f\n", median[2] / median[3]
  }' "$WORK/results.csv"

# Peak memory (maximum resident set) of one frame on one thread, RUNS runs each: both processes map
# the same libraries (OpenImageIO's dependencies, about 130 MiB), then hold the frame.
echo
echo "== peak memory of one ${WIDTH}x${HEIGHT} frame on one thread (median of $RUNS runs)"
peak_kib() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
TOOL_PEAK=$(for _ in $(seq "$RUNS"); do
  peak_kib "$TOOL" grade --threads 1 -o "$WORK/peak-tintwell.exr" "${LOOK[@]}" "$WORK/frame.exr"
done | median)
OCIO_PEAK=$(for _ in $(seq "$RUNS"); do
  peak_kib env OPENIMAGEIO_OPTIONS=threads=1,exr_threads=1 ocioconvert --lut "$WORK/look65-ocio.cube" "$WORK/frame.exr" \
    "$WORK/peak-ocio.exr"
done | median)
awk -v t="$TOOL_PEAK" -v o="$OCIO_PEAK" 'BEGIN {
    printf "tintwell grade 1 thread      %8.1f MiB\n", t / 1024
    printf "ocioconvert --lut 1 process  %8.1f MiB\n", o / 1024
    printf "peak memory ratio tintwell / OpenColorIO: %.2f\n", t / o
  }'

# Where a frame's time goes: the CPU time of a one-thread run by library (decoding and encoding in
# OpenEXR, Imath and OpenImageIO, the kernel in default.metallib, the channel conversions in
# tintwell, page clearing and copies in the C library and the system).
if command -v perf >/dev/null && perf record -q -o "$WORK/perf.data" -- \
    "$TOOL" grade --threads 1 --out-dir "$WORK/out-perf" "${LOOK[@]}" "$WORK"/frames/*.exr >/dev/null 2>&1; then
  echo
  echo "== CPU time of 'tintwell grade --threads 1' by library (perf)"
  perf report -i "$WORK/perf.data" --sort dso --stdio 2>/dev/null | grep -v '^#' | grep -v '^$' | head -15
fi
