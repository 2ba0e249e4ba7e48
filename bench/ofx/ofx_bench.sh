#!/bin/sh
# The plug-in's render action and the session alone (bench_ofx), and bench_pipeline's compute path
# on a typical look, in one run: medians of REPS repetitions (default 5).
# Usage: bench/ofx/ofx_bench.sh [BUILD_DIR]
set -eu
build=${1:-build}
reps=${REPS:-5}
"$build/bench/ofx/bench_ofx" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    | grep -E 'Benchmark|median|^-'
"$build/bench/pipeline/bench_pipeline" --benchmark_filter='BM_ComputePath' --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true | grep -E 'Benchmark|median|^-'
