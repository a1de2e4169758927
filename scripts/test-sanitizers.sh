#!/usr/bin/env bash
# Runs the test suite under the sanitizers, each build in a tree of its own:
#   build/asan  the whole project with the address and undefined-behaviour sanitizers
#               (leak checking included); the WHOLE suite runs there: unit, GL and
#               end-to-end tests, the last with the sanitized intro binary;
#   build/tsan  the intro and the offline renderer with the thread sanitizer; the
#               end-to-end tests run there (main thread drawing, audio thread mixing, the
#               lock between them).
# Every sanitizer stops the process at its first report and writes the report to standard
# error: a unit test then fails by its status, an end-to-end test by the intro's status and
# by its output, which the tests require to be empty. Before the suites, one end-to-end run
# with the leak checker told to ignore memory that globals hold (so that it must report the
# intro's start-up records) checks that a report on the intro's standard error does fail
# an end-to-end test.
# The servers: those of the calling test command when DISPLAY and PULSE_SERVER are set,
# otherwise a private pair from scripts/servers.sh.
#   scripts/test-sanitizers.sh [asan|tsan]   (default: both)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-both}
"$top/scripts/install-deps.sh" --test

if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
  source "$top/scripts/servers.sh"
  trap stop_servers EXIT
  trap 'exit 130' INT TERM
  start_servers
fi

jobs=$(nproc)
# The compilers are chosen through CC and CXX, which count on a tree's first configuration
# only: naming them on the command line of a configured tree would make CMake start its
# cache afresh and drop the flags.
configure() {  # configure BUILD FLAGS
  CC=gcc CXX=g++ cmake -S "$top" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WERROR=ON \
    "-DCMAKE_C_FLAGS=$2" "-DCMAKE_CXX_FLAGS=$2" \
    "-DCMAKE_EXE_LINKER_FLAGS=$2" "-DCMAKE_SHARED_LINKER_FLAGS=$2" >/dev/null
}

# What stays allocated at exit but is not the program's: see the file.
export LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$top/tests/sanitizers/tsan.supp"

if [ "$which" = both ] || [ "$which" = asan ]; then
  build="$top/build/asan"
  configure "$build" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake --build "$build" -j"$jobs" >/dev/null

  echo "sanitizers: a leak report on the intro's standard error must fail an end-to-end test"
  if LSAN_OPTIONS="$LSAN_OPTIONS:use_globals=0" \
      ctest --test-dir "$build" -R '^e2e_frame$' --output-on-failure >"$build/report_check.log" 2>&1; then
    echo "sanitizers: e2e_frame passed although the intro reported leaks" >&2; exit 1
  fi
  if ! grep -q "LeakSanitizer" "$build/report_check.log"; then
    echo "sanitizers: e2e_frame failed without a leak report:" >&2; cat "$build/report_check.log" >&2
    exit 1
  fi

  # The end-to-end tests compare the music heard with the render frame for frame, so they
  # run after the rest and two at a time: a sanitized intro among a full machine's worth of
  # other tests can fall behind the sound server's 40 ms buffer.
  echo "sanitizers: the whole suite with the address and undefined-behaviour sanitizers"
  status=0
  ctest --test-dir "$build" --output-on-failure -j"$jobs" -E '^e2e_' || status=1
  ctest --test-dir "$build" --output-on-failure -j2 -R '^e2e_' || status=1
  [ $status -eq 0 ] || exit 1
fi

if [ "$which" = both ] || [ "$which" = tsan ]; then
  build="$top/build/tsan"
  configure "$build" "-fsanitize=thread -fno-omit-frame-pointer"
  cmake --build "$build" -j"$jobs" --target intro render >/dev/null
  echo "sanitizers: the end-to-end tests with the thread sanitizer"
  ctest --test-dir "$build" --output-on-failure -j2 -R '^e2e_'
fi
