#!/bin/sh
# The plug-in's render action and the session alone (bench_ofx), their repetitions interleaved at
# random so that both see the same machine, then the adapter's share of a frame per threads (the
# render action less the session's render, over the render action); and bench_pipeline's compute
# path on a typical look. Medians of REPS repetitions (default 9).
# Usage: bench/ofx/ofx_bench.sh [BUILD_DIR]
set -eu
build=${1:-build}
reps=${REPS:-9}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/ofx/bench_ofx" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false >"$out"
grep -E 'Benchmark|median|^-' "$out"
awk '$1 ~ /_median$/ {
       split($1, name, "/"); t[name[1] "/" name[2]] = $2
     }
     END {
       for (n = 1; n <= 2; ++n) {
         ofx = t["BM_OfxRender/" n]; session = t["BM_SessionRender/" n]
         if (ofx > 0 && session > 0)
           printf "adapter share at %d thread%s: %.1f%% (render action %.1f ms, session %.1f ms)\n",
                  n, n == 1 ? "" : "s", 100 * (ofx - session) / ofx, ofx, session
       }
     }' "$out"
"$build/bench/pipeline/bench_pipeline" --benchmark_filter='BM_ComputePath' --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true | grep -E 'Benchmark|median|^-'
