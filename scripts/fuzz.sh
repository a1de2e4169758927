#!/usr/bin/env bash
# Fuzzes the module player for SECONDS seconds: builds the libFuzzer target with clang
# (address and undefined-behaviour sanitizers) into build/fuzz, writes the seed images,
# and runs the fuzzer on a corpus that starts from them. Exit status 0 when the run ends
# without a crash; otherwise the fuzzer's status, with the crashing input kept under
# build/fuzz/finds/ and its report on standard error.
#   scripts/fuzz.sh SECONDS [JOBS]
# JOBS (default 1) fuzzing processes run side by side on the same corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz.sh SECONDS [JOBS]}
jobs=${2:-1}

"$top/scripts/install-deps.sh" --fuzz
build="$top/build/fuzz"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DINTRO_FUZZ=ON >/dev/null
cmake --build "$build" --target module_fuzzer fuzz_seeds -j"$(nproc)" >/dev/null

seeds="$build/seeds"
corpus="$build/corpus"
finds="$build/finds"
mkdir -p "$corpus" "$finds"
"$build/tests/fuzz/fuzz_seeds" "$seeds"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fuzz_options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
              -artifact_prefix="$finds/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  fuzz_options+=(-fork="$jobs")
fi
"$build/tests/fuzz/module_fuzzer" "${fuzz_options[@]}" "$corpus" "$seeds"
