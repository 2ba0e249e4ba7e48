#!/usr/bin/env bash
# A 4K EXR sequence graded with a typical look on a farm against one process: FRAMES frames of
# WIDTHxHEIGHT half float graded by one `tintwell grade` with 2 threads, and by a 2-task Slurm job
# array of scripts/farm-grade.sbatch with one core and one thread a task, on a one-node cluster
# on this machine (scripts/slurm-local; run as root). Then the scheduler's cost per chunk: an array
# of CHUNKS tasks whose frames are all done already (--skip-existing: no frame read, no effect
# loaded) against the same commands run two at a time (as the node's 2 cores run the array)
# without the scheduler. Reports
# medians (hyperfine) and frames per second. Needs the tool and the kernel library built:
#   cmake --build build --target tintwell tintwell_kernel mklibrary
#
#   bench/tool/farm_bench.sh            # BUILD_DIR=build FRAMES=16 WIDTH=3840 HEIGHT=2160 RUNS=3 CHUNKS=8
#   FRAMES=4 RUNS=2 bench/tool/farm_bench.sh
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
CHUNKS=${CHUNKS:-8}
TOOL=$BUILD_DIR/bin/tintwell
KERNEL=$BUILD_DIR/lib/tintwell/default.metallib

for command in hyperfine oiiotool sbatch squeue; do
  command -v "$command" >/dev/null || { echo "farm_bench: $command is missing (run scripts/setup)" >&2; exit 1; }
done
[ -x "$TOOL" ] || { echo "farm_bench: build the tool first: cmake --build $BUILD_DIR --target tintwell" >&2; exit 1; }
[ -f "$KERNEL" ] || { echo "farm_bench: build the kernel library first: cmake --build $BUILD_DIR --target tintwell_kernel" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tintwell-farm-bench-XXXXXX")
cleanup() {
  scripts/slurm-local stop "$WORK/cluster" || true
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== one-node cluster"
SLURM_CONF=$(scripts/slurm-local start "$WORK/cluster" 2) || { echo "farm_bench: no cluster (see above)" >&2; exit 1; }
export SLURM_CONF TINTWELL=$TOOL

echo "== sample library and frames"
MKLIBRARY=$BUILD_DIR/lutlib/mklibrary/mklibrary
if [ -x "$MKLIBRARY" ]; then
  "$MKLIBRARY" "$WORK/library" --lut-size 65 --kernel "$KERNEL" >/dev/null
else
  "$TOOL" library make "$WORK/library" >/dev/null
fi
export TINTWELL_LIBRARY_ROOT=$WORK/library
mkdir -p "$WORK/shots" "$WORK/one" "$WORK/array" "$WORK/logs"
make_frame "$WORK/frame.exr" "$WIDTH" "$HEIGHT"
for i in $(seq 1001 $((1000 + FRAMES))); do cp "$WORK/frame.exr" "$WORK/shots/shot.$i.exr"; done

quote() { printf '%q ' "$@"; }
RANGE=1001-$((1000 + FRAMES))
SEQUENCE=$(quote "$WORK/shots/shot.####.exr" --frames "$RANGE" "${LOOK[@]}")
# Submits an array and waits for it, polling more often than `sbatch --wait` does.
cat > "$WORK/submit" <<EOF
#!/usr/bin/env bash
set -euo pipefail
tasks=\$1; shift
job=\$(sbatch --parsable --array=1-"\$tasks" --cpus-per-task=1 --output="$WORK/logs/%A_%a.out" \\
  "$ROOT/scripts/farm-grade.sbatch" "\$@")
while [ -n "\$(squeue -h -j "\$job" -o %i 2>/dev/null)" ]; do sleep 0.05; done
EOF
chmod +x "$WORK/submit"

echo "== timing $FRAMES frames of ${WIDTH}x${HEIGHT} ($RUNS runs each)"
# Each run starts from no outputs (the removal is part of its time: a few files).
hyperfine --runs "$RUNS" --warmup 0 --export-csv "$WORK/grade.csv" \
  --command-name "one process 2 threads" \
  "rm -f $WORK/one/*; $TOOL grade --threads 2 -o $WORK/one/shot.####.exr $SEQUENCE >/dev/null" \
  --command-name "2-task Slurm array 1 thread each" \
  "rm -f $WORK/array/*; $WORK/submit 2 -o $WORK/array/shot.####.exr $SEQUENCE"
cmp "$WORK/one/shot.1001.exr" "$WORK/array/shot.1001.exr" && echo "(the array's frames equal the single process's)"

echo
echo "== scheduler cost per chunk: $CHUNKS chunks of frames already done ($RUNS runs each)"
hyperfine --runs "$RUNS" --warmup 1 --export-csv "$WORK/chunks.csv" \
  --command-name "$CHUNKS chunks without scheduler" \
  "seq $CHUNKS | xargs -P 2 -I{} $TOOL grade --chunk {}/$CHUNKS --skip-existing -o $WORK/one/shot.####.exr $SEQUENCE >/dev/null" \
  --command-name "$CHUNKS-task Slurm array" \
  "$WORK/submit $CHUNKS --skip-existing -o $WORK/one/shot.####.exr $SEQUENCE"

echo
echo "== results (medians)"
awk -F, -v frames="$FRAMES" 'NR > 1 { printf "%-36s %8.2f s  %6.2f fps\n", $1, $4, frames / $4; median[NR] = $4 }
  END { printf "array / one process, frames per second:   %.2f\n", median[2] / median[3] }' "$WORK/grade.csv"
awk -F, -v chunks="$CHUNKS" 'NR > 1 { printf "%-36s %8.2f s\n", $1, $4; median[NR] = $4 }
  END { printf "scheduler cost per chunk:                 %.3f s\n", (median[3] - median[2]) / chunks }' "$WORK/chunks.csv"
