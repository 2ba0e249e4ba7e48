#!/usr/bin/env bash
# Grades a frame sequence as a Slurm job array: each array task grades one chunk of the frames,
# with the cores Slurm gives it. `tintwell grade --chunk-from-env` works out the chunk from the
# array's variables; this script only passes them on, with the arguments it is given.
#
#   sbatch --array=1-8 --cpus-per-task=2 scripts/farm-grade.sbatch \
#       shots/a010.####.exr -o graded/a010.####.exr --frames 1001-1240 --look warm.d01
#
# After a failure, the same line with --skip-existing added grades only what is not done yet.
# TINTWELL names the tool when it is not `tintwell` in PATH.
#SBATCH --job-name=tintwell-grade
#SBATCH --cpus-per-task=1
#SBATCH --output=tintwell-grade-%A_%a.out
set -euo pipefail
exec "${TINTWELL:-tintwell}" grade --chunk-from-env --threads "${SLURM_CPUS_PER_TASK:-1}" "$@"
