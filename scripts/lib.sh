# The library that the project's scripts source: the stage runner, the verbose switch, the
# install guard, the number of build jobs, root's commands, and the private X and sound
# servers. Each step of a run is a stage that prints one line, what it runs and then its
# result and time, while the step's own output (apt, CMake, the compiler, ctest, the
# fuzzer) goes to a log file under the build tree. A failed stage prints the log's path and
# its last lines. A stage that runs ctest gives the number of tests on its line, and on
# failure ctest's closing summary and the output of each failing test.
# With VERBOSE=1 everything is shown as it happens, and kept in the log as well.
#
#   INTRO_LOG_DIR                      the folder of the logs (default build/logs)
#   INTRO_JOBS                         build and test jobs (default: nproc); in $jobs
#   stage NAME DESCRIPTION COMMAND...  runs COMMAND with its output in INTRO_LOG_DIR/NAME.log
#   ctest_stage NAME DESCRIPTION COMMAND...   the same for a command that runs ctest
#   STAGE_NOTE                         (for COMMAND) a file whose first line, when COMMAND
#                                      writes one, follows the result on the stage's line
# Both return the command's exit status. Call a stage as a command of its own, or last in
# an && or || list: bash ignores errexit inside a condition, and a function given as the
# command would then run on past a failing step.
# Each stage's command runs with a HOME, XDG_CACHE_HOME (Mesa's shader cache),
# XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR of its own (a folder
# in the temporary folder, removed after it), so that no GL program or sound client it
# starts writes into the account's home; and outside the private servers (start_servers)
# without DISPLAY and PULSE_SERVER, so that it reaches no server of the caller's session.
#   take_verbose ARGUMENTS...   a leading --verbose sets VERBOSE=1; the other arguments
#                        are left in the array script_args (set -- "${script_args[@]}")
#   need_packages NAME OPTION...   the stage NAME-deps: install-deps.sh OPTION..., unless
#                        the test command has installed everything (INTRO_DEPS_INSTALLED)
#   as_root COMMAND...   runs COMMAND as root: as it is when this is root, else through
#                        sudo (which clears the environment: pass variables with env)
#   test_command_deps    the install-deps options of the test command's install stage,
#                        which the lagging root's install uses too

intro_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export INTRO_LOG_DIR=${INTRO_LOG_DIR:-$intro_top/build/logs}
# (jobs, test_command_deps and script_args are for the scripts that source this)
# shellcheck disable=SC2034
jobs=${INTRO_JOBS:-$(nproc)}
# shellcheck disable=SC2034
test_command_deps=(--test --fuzz --aarch64 --package-check --release-check)

# shellcheck disable=SC2034
take_verbose() {
  script_args=("$@")
  if [ "${1:-}" = --verbose ]; then
    export VERBOSE=1
    script_args=("${@:2}")
  fi
}

need_packages() {  # need_packages NAME OPTION...
  local name=$1
  shift
  [ -n "${INTRO_DEPS_INSTALLED:-}" ] ||
    stage "$name-deps" "$name: packages (install-deps.sh $*)" "$intro_top/scripts/install-deps.sh" "$@"
}

stage_run() {  # stage_run KIND NAME DESCRIPTION COMMAND...
  local kind=$1 stage_id=$2 log="$INTRO_LOG_DIR/$2.log" what=$3 status start=$SECONDS
  local note="$INTRO_LOG_DIR/$2.note" noted=""
  shift 3
  mkdir -p "$INTRO_LOG_DIR"
  rm -f "$note"
  local stage_home
  stage_home=$(mktemp -d "${TMPDIR:-/tmp}/intro-stage.XXXXXX")
  # The command runs in a subshell of its own with errexit on: a function given as the
  # command stops at its first failing step, as a script would.
  set +e
  if [ "${VERBOSE:-0}" = 1 ]; then
    echo "== $what (log: $log)"
    (set -e; stage_session "$stage_home" "$note"; "$@") 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
  else
    printf '%s ... ' "$what"
    (set -e; stage_session "$stage_home" "$note"; "$@") >"$log" 2>&1 </dev/null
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
      [ ! -s "$note" ] || noted="; $(head -n 1 "$note")"
      echo "ok (${took} s$noted)"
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
stage_session() {  # stage_session FOLDER NOTE
  export STAGE_NOTE=$2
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

# The private servers ------------------------------------------------------------------
# start_servers starts a private X server (Xvfb) and a private PulseAudio server with a
# null sink, on their own sockets and folders, so that a user's own session is never
# touched; stop_servers ends both.
#
# The servers are those of the Python tests (tests/introtest/servers.py), started by
# `python3 -m introtest.servers`, which keeps them until it is sent SIGTERM: one set of
# flags and start-up checks for both, and a server that does not come up says why in its
# own log lines.
#
# After start_servers:
#   DISPLAY        the private X server
#   PULSE_SERVER   the private sound server's socket
#   INTRO_RUN_DIR  a scratch folder removed by stop_servers
#   INTRO_SINK     the null sink (48000 Hz stereo); its monitor is INTRO_SINK.monitor
#   INTRO_PULSE_PID, INTRO_XVFB_PID  the PulseAudio and X servers' processes
#   HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME   folders inside INTRO_RUN_DIR, for every server
#                  and client started from here on (a PulseAudio client such as pactl or
#                  the intro writes its cookie into HOME; Mesa writes its shader cache into
#                  XDG_CACHE_HOME, else into the account's own home whatever HOME says);
#                  stop_servers gives back the caller's own, and DISPLAY and PULSE_SERVER
#                  as they were (unset when they were unset)

INTRO_SERVERS_TESTS="$intro_top/tests"

start_servers() {
  INTRO_RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/intro-run.XXXXXX")
  export INTRO_RUN_DIR
  mkdir -p "$INTRO_RUN_DIR/home" "$INTRO_RUN_DIR/runtime" "$INTRO_RUN_DIR/cache"
  chmod 700 "$INTRO_RUN_DIR/runtime"

  PYTHONPATH="$INTRO_SERVERS_TESTS" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m introtest.servers "$INTRO_RUN_DIR" \
    </dev/null >"$INTRO_RUN_DIR/servers.log" 2>&1 &
  INTRO_SERVERS_PID=$!
  local n=0
  while [ ! -s "$INTRO_RUN_DIR/servers.env" ]; do
    n=$((n + 1))
    if [ $n -gt 600 ] || ! kill -0 "$INTRO_SERVERS_PID" 2>/dev/null; then
      echo "servers: the private servers did not start:" >&2
      sed 's/^/   | /' "$INTRO_RUN_DIR/servers.log" >&2
      stop_servers
      return 1
    fi
    sleep 0.1
  done
  # The caller's own, given back by stop_servers as they were (unset when unset).
  INTRO_CALLER_DISPLAY=${DISPLAY-unset} INTRO_CALLER_PULSE=${PULSE_SERVER-unset}
  # DISPLAY, PULSE_SERVER, INTRO_SINK, INTRO_PULSE_PID, INTRO_XVFB_PID
  set -a
  source "$INTRO_RUN_DIR/servers.env"
  set +a

  INTRO_CALLER_HOME=$HOME INTRO_CALLER_RUNTIME=${XDG_RUNTIME_DIR-unset}
  INTRO_CALLER_CACHE=${XDG_CACHE_HOME-unset}
  export HOME="$INTRO_RUN_DIR/home" XDG_RUNTIME_DIR="$INTRO_RUN_DIR/runtime"
  export XDG_CACHE_HOME="$INTRO_RUN_DIR/cache"
}

stop_servers() {
  if [ -n "${INTRO_SERVERS_PID:-}" ]; then
    kill "$INTRO_SERVERS_PID" 2>/dev/null || true
    wait "$INTRO_SERVERS_PID" 2>/dev/null || true
  fi
  [ -n "${INTRO_RUN_DIR:-}" ] && rm -rf "$INTRO_RUN_DIR"
  if [ -n "${INTRO_CALLER_HOME:-}" ]; then
    export HOME=$INTRO_CALLER_HOME
    if [ "$INTRO_CALLER_RUNTIME" = unset ]; then unset XDG_RUNTIME_DIR
    else export XDG_RUNTIME_DIR=$INTRO_CALLER_RUNTIME; fi
    if [ "$INTRO_CALLER_CACHE" = unset ]; then unset XDG_CACHE_HOME
    else export XDG_CACHE_HOME=$INTRO_CALLER_CACHE; fi
  fi
  if [ -n "${INTRO_CALLER_DISPLAY:-}" ]; then
    if [ "$INTRO_CALLER_DISPLAY" = unset ]; then unset DISPLAY
    else export DISPLAY=$INTRO_CALLER_DISPLAY; fi
    if [ "$INTRO_CALLER_PULSE" = unset ]; then unset PULSE_SERVER
    else export PULSE_SERVER=$INTRO_CALLER_PULSE; fi
    unset INTRO_SINK INTRO_PULSE_PID INTRO_XVFB_PID
  fi
  INTRO_SERVERS_PID= INTRO_RUN_DIR= INTRO_CALLER_HOME= INTRO_CALLER_DISPLAY=
  return 0
}
