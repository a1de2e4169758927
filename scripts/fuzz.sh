#!/usr/bin/env bash
# Fuzzes the module player for SECONDS seconds: builds the libFuzzer target with clang
# (address and undefined-behaviour sanitizers) into build/fuzz, writes the seed images,
# and runs the fuzzer on a corpus that starts from them. Exit status 0 when the run ends
# without a crash; otherwise the fuzzer's status, with the crashing input kept under
# build/fuzz/finds/ and the fuzzer's report at the end of its log.
#   scripts/fuzz.sh [--verbose] SECONDS [JOBS]
# JOBS (default 1) fuzzing processes run side by side on the same corpus. Each step
# prints one line; the output of the build and the fuzzer's progress go to
# build/logs/fuzz-*.log (--verbose or VERBOSE=1: to the terminal as well).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
take_verbose "$@"; set -- "${script_args[@]}"
seconds=${1:?usage: fuzz.sh [--verbose] SECONDS [JOBS]}
fuzzers=${2:-1}
build="$top/build/fuzz"
seeds="$build/seeds"
corpus="$build/corpus"
finds="$build/finds"

fuzz_build() {
  cmake -S "$top" --preset fuzz
  cmake --build "$build" --target module_fuzzer fuzz_seeds -j"$jobs"
}
# The summary from the fuzzer's output, for the stage's line: one process ends with "Done
# N runs in S second(s)"; fork mode (JOBS > 1) writes a status line "#N: cov: ... time: Ss
# ..." per finished job, N counting the runs of every job, and no "Done" line: its last
# status line counts.
fuzz_summary() {
  local output=$1 line
  line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$output" | tail -n 1 || true)
  if [ -n "$line" ]; then
    sed -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1 inputs in \2 s, no crash/' <<<"$line"
    return
  fi
  line=$(grep -E '^#[0-9]+: cov: .* time: [0-9]+s' "$output" | tail -n 1 || true)
  if [ -n "$line" ]; then
    sed -E 's/^#([0-9]+): .* time: ([0-9]+)s.*/\1 inputs in \2 s, no crash/' <<<"$line"
    return
  fi
  echo "no summary: the fuzzer's output holds neither a Done nor a status line"
}
fuzz_run() {
  mkdir -p "$corpus" "$finds"
  "$build/tests/fuzz/fuzz_seeds" "$seeds"
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
                 -artifact_prefix="$finds/" -print_final_stats=1)
  if [ "$fuzzers" -gt 1 ]; then
    options+=(-fork="$fuzzers")
  fi
  "$build/tests/fuzz/module_fuzzer" "${options[@]}" "$corpus" "$seeds" 2>&1 |
    tee "$build/fuzzer-output.txt"
  fuzz_summary "$build/fuzzer-output.txt" >"$STAGE_NOTE"
}

need_packages fuzz --fuzz
stage fuzz-build "fuzz: clang build of the fuzz target (build/fuzz)" fuzz_build
stage fuzz-run "fuzz: $seconds s of libFuzzer on the module player ($fuzzers job(s))" fuzz_run
