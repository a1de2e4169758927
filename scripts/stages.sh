# Sourced by the test scripts: each step of a run is a stage that prints one line, what it
# runs and then its result and time, while the step's own output (apt, CMake, the
# compiler, ctest, the fuzzer) goes to a log file under the build tree. A failed stage
# prints the log's path and its last lines. A stage that runs ctest gives the number of
# tests on its line, and on failure ctest's closing summary and the output of each failing
# test.
# With VERBOSE=1 everything is shown as it happens, and kept in the log as well.
#
#   INTRO_LOG_DIR                      the folder of the logs (default build/logs)
#   stage NAME DESCRIPTION COMMAND...  runs COMMAND with its output in INTRO_LOG_DIR/NAME.log
#   ctest_stage NAME DESCRIPTION COMMAND...   the same for a command that runs ctest
# Both return the command's exit status. Call a stage as a command of its own, or last in
# an && or || list: bash ignores errexit inside a condition, and a function given as the
# command would then run on past a failing step.
# Each stage's command runs with a HOME, XDG_CACHE_HOME (Mesa's shader cache),
# XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR of its own (a folder
# in the temporary folder, removed after it), so that no GL program or sound client it
# starts writes into the account's home; and outside scripts/servers.sh's private servers
# without DISPLAY and PULSE_SERVER, so that it reaches no server of the caller's session.
#   as_root COMMAND...   runs COMMAND as root: as it is when this is root, else through
#                        sudo (which clears the environment: pass variables with env)

export INTRO_LOG_DIR=${INTRO_LOG_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs}

stage_run() {  # stage_run KIND NAME DESCRIPTION COMMAND...
  local kind=$1 stage_id=$2 log="$INTRO_LOG_DIR/$2.log" what=$3 status start=$SECONDS
  shift 3
  mkdir -p "$INTRO_LOG_DIR"
  local stage_home
  stage_home=$(mktemp -d "${TMPDIR:-/tmp}/intro-stage.XXXXXX")
  # The command runs in a subshell of its own with errexit on: a function given as the
  # command stops at its first failing step, as a script would.
  set +e
  if [ "${VERBOSE:-0}" = 1 ]; then
    echo "== $what (log: $log)"
    (set -e; stage_session "$stage_home"; "$@") 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
  else
    printf '%s ... ' "$what"
    (set -e; stage_session "$stage_home"; "$@") >"$log" 2>&1 </dev/null
    status=$?
  fi
  rm -rf "$stage_home" 2>/dev/null
  set -e
  local took=$((SECONDS - start))
  [ "$kind" != ctest ] || ctest_skips "$stage_id" "$@"
  if [ "$status" -eq 0 ]; then
    [ "${VERBOSE:-0}" = 1 ] && printf '== %s: ' "$what"
    if [ "$kind" = ctest ]; then
      # ctest's "100% tests passed, 0 tests failed out of N": N on this line.
      echo "ok (${took} s, $(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' \
        "$log" | tail -n 1) tests)"
    else
      echo "ok (${took} s)"
    fi
  else
    [ "${VERBOSE:-0}" = 1 ] && printf '== %s: ' "$what"
    echo "FAILED (exit status $status, ${took} s)"
    if [ "$kind" = ctest ] && grep -qE '[0-9]+% tests passed' "$log"; then
      ctest_failures "$log" | cut -c1-100
      ctest_summary "$log"
      ctest_checks "$log"
      echo "   log: ${log#"$PWD/"}"
    else
      echo "   log: ${log#"$PWD/"}; its last lines:"
      tail -n 25 "$log" | cut -c1-94 | sed 's/^/   | /'
    fi
  fi
  return "$status"
}

# The stage's own folders (in the subshell that runs its command).
stage_session() {  # stage_session FOLDER
  local folder
  for folder in home cache config data state runtime; do mkdir -m 700 "$1/$folder"; done
  export HOME="$1/home" XDG_CACHE_HOME="$1/cache" XDG_CONFIG_HOME="$1/config"
  export XDG_DATA_HOME="$1/data" XDG_STATE_HOME="$1/state" XDG_RUNTIME_DIR="$1/runtime"
  [ -n "${INTRO_RUN_DIR:-}" ] || unset DISPLAY PULSE_SERVER
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

stage() { stage_run plain "$@"; }
ctest_stage() { stage_run ctest "$@"; }

# The test cases that skipped themselves (unittest's "... skipped 'reason'" lines, in the
# output of every test that ctest keeps in Testing/Temporary/LastTest.log), one a line as
# "STAGE: case: reason", added to INTRO_LOG_DIR/skipped.txt; ctest counts them as passed.
ctest_skips() {  # ctest_skips STAGE COMMAND...  (COMMAND holds --test-dir FOLDER)
  local name=$1 dir=""
  shift
  while [ $# -gt 1 ]; do
    [ "$1" != --test-dir ] || dir=$2
    shift
  done
  [ -n "$dir" ] && [ -f "$dir/Testing/Temporary/LastTest.log" ] || return 0
  sed -n "s/^\([A-Za-z0-9_]*\) ([^)]*) \.\.\. skipped '\(.*\)'\$/$name: \1: \2/p" \
    "$dir/Testing/Temporary/LastTest.log" >>"$INTRO_LOG_DIR/skipped.txt"
}

# ctest's closing lines: "N% tests passed, M tests failed out of K", the list of the tests
# that failed, and the total time.
ctest_summary() {
  awk '/^[0-9]+% tests passed, / { print "   " $0 }
       /^The following tests FAILED:/ { listing = 1; print "   " $0; next }
       listing && /^[ \t]+[0-9]+ - / { print "   " $0; next }
       { listing = 0 }
       /^Total Test time/ { print "   " $0 }' "$1"
}

# What failed, in a few lines after the summary, where the end of a long output still
# shows it: each failing test case's name and its error's last line (unittest's "FAIL:"
# and "ERROR:" lines, Python's "...Error: message", GoogleTest's "Failure" and "Expected"
# lines), at most 20 lines of at most 100 characters (the log has them whole).
ctest_checks() {
  local lines
  lines=$(ctest_failures "$1" |
    grep -E '^   \| (FAIL|ERROR): |^   \| [A-Za-z_.]*(Error|Exception): |^   \| .*: Failure$|^   \| *(Expected|Value of|Actual|Which is)' |
    cut -c1-100 | head -n 20) || true
  [ -z "$lines" ] && return 0
  echo "   what failed:"
  printf '%s\n' "$lines"
}

# The output of every failing test: from its "***Failed" (or "***Timeout", "***Exception")
# status line up to the next test's line.
ctest_failures() {
  awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { on = /\*\*\*|Failed|Not Run/ }
       /^ +Start +[0-9]+: / { on = 0 }
       /^[0-9]+% tests passed, / { on = 0 }
       on { print "   | " $0 }' "$1"
}
