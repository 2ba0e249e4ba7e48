#!/usr/bin/env bash
# The frei0r module in FFmpeg: FRAMES generated frames of WIDTHxHEIGHT graded with a typical look
# (negative, print stock, contrast, output profile) through `frei0r=tintwell` at 1 and 2 threads,
# against FFmpeg's own lut3d applying the same look baked by `tintwell bake` to a 65-point .cube,
# on the same clip in the same run, both on packed 8-bit RGBA and on planar float
# (`format=gbrpf32le,lut3d,format=rgba`, FFmpeg's fastest path for it); FFmpeg making the clip and
# converting it to RGBA alone gives the host's share. Reports medians (hyperfine), frames per second
# and the ratios of frame rates tintwell / lut3d against each (above 1: tintwell is faster);
# bench_frei0r splits the module's time into the conversions and the chain. Then the memory run:
# FFmpeg's peak resident size through the module against lut3d (8-bit and float), and grading
# MEMORY_FRAMES_SHORT and MEMORY_FRAMES_LONG frames of MEMORY_SIZE through the module. Last the
# fixed cost of a frame: COST_FRAMES frames of COST_SIZE with unchanged values through the module,
# against the same FFmpeg run without it, start-up left out (a run of one frame less).
# Needs the module, the tool and the library generator built:
#   cmake --build build --target tintwell_frei0r tintwell mklibrary tintwell_kernel
#
#   bench/frei0r/frei0r_bench.sh          # BUILD_DIR=build FRAMES=100 WIDTH=1920 HEIGHT=1080 RUNS=3
#   FRAMES=20 RUNS=1 MEMORY_FRAMES_LONG=500 bench/frei0r/frei0r_bench.sh
#   PARTS=cost bench/frei0r/frei0r_bench.sh   # the parts: time, memory, cost (default: all)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
FRAMES=${FRAMES:-100}
WIDTH=${WIDTH:-1920}
HEIGHT=${HEIGHT:-1080}
RUNS=${RUNS:-3}
MEMORY_SIZE=${MEMORY_SIZE:-640x360}
MEMORY_FRAMES_SHORT=${MEMORY_FRAMES_SHORT:-100}
MEMORY_FRAMES_LONG=${MEMORY_FRAMES_LONG:-2000}
COST_SIZE=${COST_SIZE:-64x36}
COST_FRAMES=${COST_FRAMES:-2000}
COST_RUNS=${COST_RUNS:-10}
PARTS=${PARTS:-time,memory,cost}
TOOL=$BUILD_DIR/bin/tintwell
MKLIBRARY=$BUILD_DIR/lutlib/mklibrary/mklibrary
KERNEL=$BUILD_DIR/lib/tintwell/default.metallib
export FREI0R_PATH=$BUILD_DIR/lib/frei0r-1

for command in hyperfine ffmpeg /usr/bin/time; do
  command -v "$command" >/dev/null || { echo "frei0r_bench: $command is missing (run scripts/setup)" >&2; exit 1; }
done
for built in "$TOOL" "$MKLIBRARY" "$KERNEL" "$FREI0R_PATH/tintwell.so"; do
  [ -e "$built" ] || { echo "frei0r_bench: $built is not built (see the top of this script)" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tintwell-frei0r-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

echo "== library (65-point LUTs) and the look"
"$MKLIBRARY" "$WORK/library" --lut-size 65 --kernel "$KERNEL" >/dev/null
LOOK=(
  "Negative=Negative Stock" "Negative Stock=Kodak 5219 Vision 3 500T" "Negative Intensity=0.8"
  "Print Stock=Kodak Vision Color Print 2383" "Print Intensity=0.8"
  "Contrast Option=KODAK 2383" "Contrast Intensity=0.7"
  "Output Profile=REC709"
)
SETTINGS=$(IFS='&'; echo "${LOOK[*]}")
SETS=()
for setting in "${LOOK[@]}"; do SETS+=(--set "$setting"); done
"$TOOL" bake "$WORK/look65.cube" --size 65 --library "$WORK/library" "${SETS[@]}" >/dev/null

# FFmpeg's own messages go to standard error; nothing is written to standard output.
CLIP="-v error -nostdin -f lavfi -i testsrc2=size=${WIDTH}x${HEIGHT}:rate=25 -frames:v $FRAMES"
GRADE="frei0r=tintwell:|$WORK/library|$SETTINGS"
FLOAT_LUT3D="format=gbrpf32le,lut3d=$WORK/look65.cube,format=rgba"
q() { printf '%q' "$1"; }
part() { [[ ",$PARTS," == *",$1,"* ]]; }

if part time; then
  echo "== timing $FRAMES frames of ${WIDTH}x${HEIGHT} ($RUNS runs each)"
  hyperfine --runs "$RUNS" --warmup 0 --export-csv "$WORK/results.csv" --style basic \
    --command-name "ffmpeg alone (clip to RGBA)" \
    "ffmpeg -filter_threads 1 $CLIP -vf format=rgba -f null - >/dev/null" \
    --command-name "frei0r tintwell 1 thread" \
    "TINTWELL_THREADS=1 ffmpeg -filter_threads 1 $CLIP -vf $(q "format=rgba,$GRADE") -f null - >/dev/null" \
    --command-name "frei0r tintwell 2 threads" \
    "TINTWELL_THREADS=2 ffmpeg -filter_threads 2 $CLIP -vf $(q "format=rgba,$GRADE") -f null - >/dev/null" \
    --command-name "lut3d 1 thread" \
    "ffmpeg -filter_threads 1 $CLIP -vf $(q "format=rgba,lut3d=$WORK/look65.cube") -f null - >/dev/null" \
    --command-name "lut3d 2 threads" \
    "ffmpeg -filter_threads 2 $CLIP -vf $(q "format=rgba,lut3d=$WORK/look65.cube") -f null - >/dev/null" \
    --command-name "lut3d float 1 thread" \
    "ffmpeg -filter_threads 1 $CLIP -vf $(q "$FLOAT_LUT3D") -f null - >/dev/null" \
    --command-name "lut3d float 2 threads" \
    "ffmpeg -filter_threads 2 $CLIP -vf $(q "$FLOAT_LUT3D") -f null - >/dev/null"

  echo
  echo "== both apply the same look (first frame: the .cube is a 65-point sampling of the chain)"
  ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=${WIDTH}x${HEIGHT}:rate=25" -frames:v 1 \
    -vf "format=rgba,$GRADE" -f rawvideo -pix_fmt rgba "$WORK/tintwell.rgba" >/dev/null
  ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=${WIDTH}x${HEIGHT}:rate=25" -frames:v 1 \
    -vf "format=rgba,lut3d=$WORK/look65.cube" -f rawvideo -pix_fmt rgba "$WORK/lut3d.rgba"
  { cmp -l "$WORK/tintwell.rgba" "$WORK/lut3d.rgba" || true; } | awk -v n="$(stat -c %s "$WORK/tintwell.rgba")" '
    function octal(s,  v, i) { v = 0; for (i = 1; i <= length(s); ++i) v = v * 8 + substr(s, i, 1); return v }
    { d = octal($2) - octal($3); if (d < 0) d = -d; if (d > max) max = d; ++count }
    END { printf "channels that differ: %.2f%%, largest difference: %d code values\n", 100 * count / n, max }'

  echo
  echo "== results (median seconds for $FRAMES frames; the filter's share is the run less ffmpeg alone)"
  awk -F, -v frames="$FRAMES" 'NR > 1 {
      name[NR] = $1; median[NR] = $4; cpu[NR] = $5 + $6
    }
    END {
      # CPU seconds (user + system, mean of the runs) tell how much of a loaded machine a run had.
      for (i = 2; i <= NR; ++i)
        printf "%-30s %8.2f s  %7.2f fps  filter %7.1f ms/frame  (%.2f CPU s)\n", name[i], median[i],
               frames / median[i], 1000 * (median[i] - median[2]) / frames, cpu[i]
      printf "fps ratio tintwell / lut3d, 1 thread:         %.3f\n", median[5] / median[3]
      printf "fps ratio tintwell / lut3d, 2 threads:        %.3f\n", median[6] / median[4]
      printf "fps ratio tintwell / lut3d float, 1 thread:   %.3f\n", median[7] / median[3]
      printf "fps ratio tintwell / lut3d float, 2 threads:  %.3f\n", median[8] / median[4]
      printf "tintwell speed-up 1 -> 2 threads:             %.2f\n", median[3] / median[4]
    }' "$WORK/results.csv"
fi

if part memory; then
  echo
  echo "== memory: FFmpeg's peak resident size, the module (2 threads) against lut3d, $FRAMES frames of ${WIDTH}x${HEIGHT}"
  echo "   (medians of $RUNS runs; the target at 1920x1080: the module at most 1.5 times lut3d 8-bit)"
  peak() {  # NAME FILTER: the median of RUNS runs' peak resident sizes, in KiB
    for _ in $(seq "$RUNS"); do
      /usr/bin/time -f "%M" -o "$WORK/rss" ffmpeg -v error -nostdin -filter_threads 2 -f lavfi \
        -i "testsrc2=size=${WIDTH}x${HEIGHT}:rate=25" -frames:v "$FRAMES" -vf "format=rgba,$2" -f null - >/dev/null
      cat "$WORK/rss"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
  }
  module_peak=$(TINTWELL_THREADS=2 peak tintwell "$GRADE")
  lut3d_peak=$(peak lut3d "lut3d=$WORK/look65.cube")
  float_peak=$(peak "lut3d float" "$FLOAT_LUT3D")
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
  printf "tintwell %8d KiB   lut3d %8d KiB (ratio %s)   lut3d float %8d KiB (ratio %s)\n" "$module_peak" \
    "$lut3d_peak" "$(ratio "$module_peak" "$lut3d_peak")" "$float_peak" "$(ratio "$module_peak" "$float_peak")"

  echo "== memory: the module's peak over a short and a long run of $MEMORY_SIZE frames (it does not grow)"
  for frames in "$MEMORY_FRAMES_SHORT" "$MEMORY_FRAMES_LONG"; do
    /usr/bin/time -f "%M" -o "$WORK/rss" ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$MEMORY_SIZE:rate=25" \
      -frames:v "$frames" -vf "format=rgba,$GRADE" -f null - >/dev/null
    printf "%6d frames: %8d KiB\n" "$frames" "$(cat "$WORK/rss")"
  done
fi

if part cost; then
  echo
  echo "== fixed cost per frame: $COST_FRAMES frames of $COST_SIZE, unchanged values ($COST_RUNS runs each)"
  # Each run of COST_FRAMES frames less one of a single frame: the module's load, the library's
  # scan and the look's preparation drop out, what is left is what every frame costs.
  commands=()
  runs() {  # NAME ENVIRONMENT FILTER: a run of COST_FRAMES frames and one of a single frame
    for frames in "$COST_FRAMES" 1; do
      commands+=(--command-name "$1 $frames frames" "$2 ffmpeg -v error -nostdin -filter_threads 1 -f lavfi \
-i testsrc2=size=$COST_SIZE:rate=25 -frames:v $frames -vf $(q "$3") -f null - >/dev/null")
    done
  }
  runs "ffmpeg alone" "" format=rgba
  runs "tintwell 1 thread" TINTWELL_THREADS=1 "format=rgba,$GRADE"
  runs "tintwell 2 threads" TINTWELL_THREADS=2 "format=rgba,$GRADE"
  hyperfine --runs "$COST_RUNS" --warmup 1 --export-csv "$WORK/cost.csv" --style none "${commands[@]}" >/dev/null
  awk -F, -v frames="$COST_FRAMES" 'NR > 1 { median[NR - 1] = $4 }
    END {
      # Rows in the order of the runs above: COST_FRAMES frames, then one, for each.
      alone = median[1] - median[2]
      printf "ffmpeg alone          %7.1f us/frame\n", 1e6 * alone / (frames - 1)
      split("1 thread,2 threads", names, ",")
      for (i = 1; i <= 2; ++i) {
        n = median[2 * i + 1]; one = median[2 * i + 2]
        printf "tintwell %-10s   %7.1f us/frame more  (start-up %.0f ms; counted in, %.1f us/frame more)\n",
               names[i], 1e6 * (n - one - alone) / (frames - 1), 1000 * (one - median[2]),
               1e6 * (n - median[1]) / frames
      }
    }' "$WORK/cost.csv"
fi
