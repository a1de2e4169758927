#!/usr/bin/env bash
# Benchmarks of the intro side by side with what does the same job the plainest way: installs
# the packages they need (scripts/install-deps.sh --bench: libopenmpt, libxmp, glxgears,
# pacat and paplay, both sound servers, and the modules of tecnoballz-data), builds the
# program and the bench programs in BUILD_DIR (default build/bench), runs every figure in
# paired runs on private X and sound servers and prints one table (medians with min-max),
# which it also writes to bench/RESULTS.md. It needs no display or sound server of its own.
# Usage: bench/run.sh [BUILD_DIR] [RUNS]   (RUNS paired runs a figure, default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"   # $jobs
build=${1:-$top/build/bench}
runs=${2:-5}
bash "$top/scripts/install-deps.sh" --bench
# The test suite is not needed here (nor its packages).
cmake -S "$top" --preset bench -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target intro render mixer_micro player_bench \
  frame_bench swap_counter bare_window >/dev/null
exec env PYTHONPATH="$top/tests" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$top/bench/bench.py" "$build" --runs "$runs" \
  --results "$top/bench/RESULTS.md"
