#!/usr/bin/env bash
# The whole test run: installs what is missing, builds everything with warnings as errors,
# starts a private X server and sound server, runs the test suite, and stops the servers
# again (also when a test fails); the same under the sanitizers; then the AArch64 build and
# its tests under qemu-user, a minute of fuzzing the module loader and player, and the
# release package, checked and installed into a throwaway root; the release zip, its
# programs run in minimal Debian 11, 12, 13 and arm64 roots; install-deps in a throwaway
# root that lags behind its updates. Last, the checks that the machine is as it was: the
# same foreign architectures, no package removed by the install stage and none changed
# after it (scripts/host-packages.sh), and nothing of ours left in /tmp.
#   scripts/test.sh [--verbose] [CTEST ARGUMENTS...]
# Each stage prints one line, what it runs, then its result and time; the output of apt,
# CMake, the compiler, ctest and the fuzzer goes to log files in build/logs, whose path
# and last lines a failing stage prints; a ctest stage gives its number of tests, and when
# it fails ctest's summary and the output of the tests that failed. --verbose (or
# VERBOSE=1) shows everything.
# A failed part does not end the run: every part that does not need it runs, and the
# closing lines name the parts that failed, those skipped for them and the test cases
# that skipped themselves, with their reasons. The previous run's logs are kept in
# build/logs.previous. The stages that need root (the roots that mmdebstrap makes, chroot
# and mount) go through sudo for anyone else.
# The remaining arguments go to the main ctest run. The stages, in the order they run,
# are the list at the end of this file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export INTRO_LOG_DIR="$top/build/logs"
source "$top/scripts/lib.sh"
take_verbose "$@"; set -- "${script_args[@]}"
if [ -e "$INTRO_LOG_DIR" ]; then
  rm -rf "$INTRO_LOG_DIR.previous"
  mv "$INTRO_LOG_DIR" "$INTRO_LOG_DIR.previous"
fi
mkdir -p "$INTRO_LOG_DIR"
build="$top/build/test"
started=$SECONDS

echo "test.sh: logs in ${INTRO_LOG_DIR#"$top/"}/ (--verbose shows everything)"
bash "$top/scripts/host-packages.sh" snapshot "$INTRO_LOG_DIR/packages-before.txt"
tmp=${TMPDIR:-/tmp}   # the temporary folder, which the closing check watches
bash "$top/scripts/tmp-leftovers.sh" snapshot "$INTRO_LOG_DIR/tmp-before.txt" "$tmp"
bash "$top/scripts/home-leftovers.sh" snapshot "$INTRO_LOG_DIR/home-before.txt"
failed=() skipped=()

finish() {
  local status=$?
  trap - EXIT
  stop_servers
  # Every closing check runs, whichever failed before it.
  set +e
  "$top/scripts/install-deps.sh" --list "${test_command_deps[@]}" \
    >"$INTRO_LOG_DIR/packages-allowed.txt" || status=1
  # (when the install stage itself failed, everything until now counts as its doing)
  [ -e "$INTRO_LOG_DIR/packages-installed.txt" ] ||
    bash "$top/scripts/host-packages.sh" snapshot "$INTRO_LOG_DIR/packages-installed.txt"
  bash "$top/scripts/host-packages.sh" snapshot "$INTRO_LOG_DIR/packages-after.txt" || status=1
  bash "$top/scripts/host-packages.sh" compare "$INTRO_LOG_DIR"/packages-{before,installed,after,allowed}.txt \
    "$INTRO_LOG_DIR/packages-new.txt" || status=1
  bash "$top/scripts/tmp-leftovers.sh" compare "$INTRO_LOG_DIR/tmp-before.txt" "$tmp" || status=1
  bash "$top/scripts/home-leftovers.sh" compare "$INTRO_LOG_DIR/home-before.txt" || status=1
  closing_skips
  local took=$((SECONDS - started))
  [ ${#failed[@]} -eq 0 ] || status=1
  if [ $status -eq 0 ]; then
    echo "test.sh: passed ($((took / 60)) min $((took % 60)) s)"
  else
    echo "test.sh: FAILED ($((took / 60)) min $((took % 60)) s)${failed[*]:+: ${failed[*]}}"
    [ ${#skipped[@]} -eq 0 ] || echo "   skipped for them: ${skipped[*]}"
  fi
  exit $status
}

# The test cases that skipped themselves, with their reasons (a long list: its first
# lines, and where the rest is).
closing_skips() {
  local list="$INTRO_LOG_DIR/skipped.txt" count
  [ -s "$list" ] || return 0
  count=$(wc -l <"$list")
  echo "test cases skipped: $count$([ "$count" -le 8 ] || echo " (all in ${list#"$PWD/"})")"
  head -n 8 "$list" | cut -c1-97 | sed 's/^/   /'
}

# part NAME NEEDS COMMAND...: one part of the run, unless a part it needs (one of the words
# of NEEDS) failed or was skipped: it then prints one line and is skipped. A failed part is
# counted, and the run goes on. COMMAND runs in a subshell with errexit on; with --here in
# front of NAME it runs in this shell (servers whose variables the parts after it use).
part() {
  local here=0
  if [ "$1" = --here ]; then here=1; shift; fi
  local part_name=$1 needs=$2 need part_status
  shift 2
  for need in $needs; do
    if [[ " ${failed[*]} ${skipped[*]} " == *" $need "* ]]; then
      echo "$part_name: skipped, as $need did not pass"
      skipped+=("$part_name")
      return 0
    fi
  done
  set +e
  if [ $here -eq 1 ]; then "$@"; else (set -e; "$@"); fi
  part_status=$?
  set -e
  [ $part_status -eq 0 ] || failed+=("$part_name")
}
trap finish EXIT
trap 'exit 130' INT TERM

# The parts that are stages of this script's own; the others are stage scripts.
install_stage() {
  stage deps "packages (install-deps.sh ${test_command_deps[*]})" \
    "$top/scripts/install-deps.sh" "${test_command_deps[@]}"
}
build_tests() {
  cmake -S "$top" --preset test
  cmake --build "$build" -j"$jobs"
}
build_stage() { stage build "build with warnings as errors (build/test)" build_tests; }
suite_stage() {
  ctest_stage tests "the test suite (ctest in build/test)" \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
}
# Under its line, from the file it writes: the packages' count, and where the upgrades
# are listed.
lagging_root_stage() {
  local summary="$INTRO_LOG_DIR/lagging-root-summary.txt" upgrades
  stage lagging-root "install-deps.sh in a root behind on its updates (build/lagging-root)" \
    bash "$top/scripts/lagging-root.sh" --summary "$summary"
  [ -f "$summary" ] || return 0
  head -n 1 "$summary" | sed 's/^lagging-root: /   /' | cut -c1-100
  upgrades=$(sed -n 's/^lagging-root: upgraded: //p' "$summary" | tr ',' '\n' | grep -c . || true)
  [ "$upgrades" -eq 0 ] || echo "   the $upgrades upgrades: all in ${summary#"$top/"}"
}

# The run: each part with the parts it needs.
part deps "" install_stage
bash "$top/scripts/host-packages.sh" snapshot "$INTRO_LOG_DIR/packages-installed.txt"
export INTRO_DEPS_INSTALLED=1   # the stage scripts below need not look again
part build deps build_stage
part --here servers deps start_servers   # says why when they do not start
part tests "build servers" suite_stage "$@"
# The whole suite again with address and undefined-behaviour sanitizers, and the
# end-to-end tests with the thread sanitizer, on the same servers.
part sanitizers servers bash "$top/scripts/test-sanitizers.sh" --reuse-servers
stop_servers
part aarch64 deps bash "$top/scripts/test-aarch64.sh"
part fuzz deps bash "$top/scripts/fuzz.sh" 60
part package deps bash "$top/scripts/package.sh" --check
part release deps bash "$top/scripts/release.sh" --check
part lagging-root deps lagging_root_stage
