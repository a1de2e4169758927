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
# intro's start-up records) checks that such a report does fail an end-to-end test.
# The servers: a private pair of its own (start_servers of scripts/lib.sh), or with
# --reuse-servers those that the calling test command started and named in DISPLAY and
# PULSE_SERVER.
#   scripts/test-sanitizers.sh [--verbose] [--reuse-servers] [asan|tsan]   (default: both)
# Each step prints one line; the output of the builds and of ctest goes to
# build/logs/asan-*.log and tsan-*.log (--verbose or VERBOSE=1: to the terminal as well).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
take_verbose "$@"; set -- "${script_args[@]}"
reuse=0
if [ "${1:-}" = --reuse-servers ]; then reuse=1; shift; fi
which=${1:-both}
need_packages sanitizers --test

if [ $reuse -eq 0 ]; then
  trap stop_servers EXIT
  trap 'exit 130' INT TERM
  start_servers
elif [ -z "${INTRO_RUN_DIR:-}" ]; then
  echo "test-sanitizers: --reuse-servers, but the caller started no servers (start_servers)" >&2
  exit 2
fi

# The presets asan and tsan (build/asan, build/tsan): the test build with GCC and
# INTRO_SANITIZE.
build_with() {  # build_with PRESET [TARGET...]
  local preset=$1 targets=()
  shift
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake -S "$top" --preset "$preset"
  cmake --build "$top/build/$preset" -j"$jobs" "${targets[@]}"
}

# What stays allocated at exit but is not the program's: see the file.
export LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0"
# intercept_tls_get_addr=0: the runtime of GCC 12 takes a dynamic TLS block (Mesa's, loaded
# with dlopen) that happens to start 16 bytes past a page boundary for one with a glibc
# header older than 2.25 and reads the words before it; the leak checker's tracer then
# dies at exit ("Tracer caught signal 11"), about one GL test run in ten on two cores.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$top/tests/sanitizers/tsan.supp"

# A leak report must fail an end-to-end test: with the leak checker told to ignore memory
# that globals hold, it reports the intro's start-up records, and with abort_on_error off
# the intro then ends with the sanitizer's exit status, set to 23 here (a status of the
# intro's own is 0 or 1), which test_frame must refuse.
# The test runs without ctest, whose test discovery would run sanitized test programs
# with the same options.
report_fails_a_test() {
  local log="$1/report_check.log" status=0
  (cd "$top/tests/e2e" &&
   LSAN_OPTIONS="$LSAN_OPTIONS:use_globals=0" ASAN_OPTIONS="$ASAN_OPTIONS:abort_on_error=0:exitcode=23" \
   INTRO_BINARY="$1/src/frame/intro" INTRO_ARTIFACTS="$1/tests/e2e" PYTHONDONTWRITEBYTECODE=1 \
   PYTHONPATH="$top/tests" /usr/bin/python3 -m unittest test_frame.Keys) >"$log" 2>&1 || status=$?
  if [ $status -eq 0 ]; then
    cat "$log"; echo "sanitizers: test_frame passed although the intro reported leaks" >&2
    return 1
  fi
  if ! grep -q "AssertionError: 23 != 0" "$log"; then
    cat "$log"; echo "sanitizers: test_frame failed, but not on the sanitizer's status" >&2
    return 1
  fi
  echo "test_frame failed on the intro's leak report, as it must ($log)"
}

if [ "$which" = both ] || [ "$which" = asan ]; then
  build="$top/build/asan"
  stage asan-build "asan: build with address and undefined-behaviour sanitizers (build/asan)" \
    build_with asan
  stage asan-report "asan: a leak report on the intro's standard error fails an end-to-end test" \
    report_fails_a_test "$build"
  # The end-to-end tests compare the music heard with the render frame for frame, so they
  # run after the rest and two at a time: a sanitized intro among a full machine's worth of
  # other tests can fall behind the sound server's 40 ms buffer. The stall cases under a
  # deliberate CPU load (e2e_stalls_*_loaded) are a test of timing, which a sanitized build
  # cannot keep: they run in the plain suite only.
  ctest_stage asan-ctest "asan: the whole suite but the end-to-end tests (ctest in build/asan)" \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" -E '^e2e_'
  ctest_stage asan-e2e "asan: the end-to-end tests, two at a time" \
    ctest --test-dir "$build" --output-on-failure -j2 -R '^e2e_' -E '_loaded$'
fi

if [ "$which" = both ] || [ "$which" = tsan ]; then
  build="$top/build/tsan"
  stage tsan-build "tsan: intro and render with the thread sanitizer (build/tsan)" \
    build_with tsan intro render
  ctest_stage tsan-e2e "tsan: the end-to-end tests, two at a time (ctest in build/tsan)" \
    ctest --test-dir "$build" --output-on-failure -j2 -R '^e2e_' -E '_loaded$'
fi
