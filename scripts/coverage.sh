#!/usr/bin/env bash
# Line coverage of src/music from the unit tests and the fuzz corpus: builds the music
# tests and the fuzz replayer with clang's source-based coverage in build/coverage, runs
# the music unit tests, the fuzz entry over the seeds and over the fuzzer's corpus
# (build/fuzz/corpus, when scripts/fuzz.sh has made one), merges the profiles and prints
# llvm-cov's table of src/music, file by file. A report for a developer: not part of the
# test command, and its status says only whether the report could be made.
#   scripts/coverage.sh [--verbose]
# Each step prints one line; the build's and the runs' output go to build/logs/coverage-*.log
# (--verbose or VERBOSE=1: to the terminal as well). The report is also kept in
# build/coverage/report.txt, and an annotated listing in build/coverage/lines.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
take_verbose "$@"; set -- "${script_args[@]}"
build="$top/build/coverage"
profiles="$build/profiles"
# The music's own tests (GoogleTest), the sanitizer run over random and mutated images,
# and the fuzz entry without the fuzzing engine.
tests=(music_tests mix_paths_tests embedded_module_tests music_robustness)
binaries=("${tests[@]/#/$build/tests/music/}" "$build/tests/fuzz/module_fuzz_replay")
profdata=llvm-profdata-14
cov=llvm-cov-14

coverage_build() {
  cmake -S "$top" --preset coverage
  cmake --build "$build" --target "${tests[@]}" module_fuzz_replay fuzz_seeds -j"$jobs"
}
coverage_run() {
  rm -rf "$profiles"
  mkdir -p "$profiles"
  # %m: one profile per binary, merged by the runtime when a binary runs more than once.
  export LLVM_PROFILE_FILE="$profiles/%m-%p.profraw"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  for test in "${tests[@]}"; do "$build/tests/music/$test"; done
  "$build/tests/fuzz/fuzz_seeds" "$build/seeds"
  local inputs=("$build/seeds")
  if [ -d "$top/build/fuzz/corpus" ] && [ -n "$(ls -A "$top/build/fuzz/corpus")" ]; then
    inputs+=("$top/build/fuzz/corpus")
  else
    echo "coverage: no fuzz corpus in build/fuzz/corpus (run scripts/fuzz.sh first): seeds only"
  fi
  "$build/tests/fuzz/module_fuzz_replay" "${inputs[@]}"
  "$profdata" merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
}
coverage_report() {
  local objects=()
  for binary in "${binaries[@]:1}"; do objects+=(-object "$binary"); done
  "$cov" report "${binaries[0]}" "${objects[@]}" -instr-profile="$build/coverage.profdata" \
    -show-region-summary=false -show-branch-summary=false \
    -show-instantiation-summary=false "$top/src/music" >"$build/report.txt"
  "$cov" show "${binaries[0]}" "${objects[@]}" -instr-profile="$build/coverage.profdata" \
    "$top/src/music" >"$build/lines.txt"
}

need_packages coverage --coverage
stage coverage-build "coverage: clang build with coverage mapping (build/coverage)" coverage_build
stage coverage-run "coverage: music unit tests and the fuzz entry over seeds and corpus" \
  coverage_run
stage coverage-report "coverage: llvm-cov report of src/music" coverage_report
# The table with the folder's prefix cut from the file names, and the sources of src/music
# that no binary here holds (the sound server's output, the other architecture's kernels).
sed "s|$top/src/music/||" "$build/report.txt"
absent=()
for source in "$top"/src/music/*.cpp; do
  # llvm-cov names the files without the prefix they share.
  name=$(basename "$source")
  grep -qE "^(.*/)?$name " "$build/report.txt" || absent+=("$name")
done
[ ${#absent[@]} -eq 0 ] || echo "not in these binaries (or without code): ${absent[*]}"
