#!/usr/bin/env bash
# Benchmarks of the intro side by side with what a user would pick instead: installs the
# packages they need (scripts/install-deps.sh --bench), builds the program and the bench
# programs in BUILD_DIR (default build/bench), runs every figure on private X and sound
# servers and prints one table of ratios, which it also writes to bench/RESULTS.md.
# Usage: bench/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/bench}
runs=${2:-3}
bash "$top/scripts/install-deps.sh" --bench
# The test suite is not needed here (nor its packages).
cmake -S "$top" -B "$build" -DINTRO_WERROR=ON -DINTRO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target intro render mixer_micro player_bench \
  frame_bench swap_counter >/dev/null
exec /usr/bin/python3 "$top/bench/bench.py" "$build" --runs "$runs" \
  --results "$top/bench/RESULTS.md"
