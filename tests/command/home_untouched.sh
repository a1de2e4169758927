#!/usr/bin/env bash
# The test command's set-up and tear-down with HOME pointing to an empty folder: the
# servers of scripts/lib.sh, and between start and stop what the tests do with them
# (pactl loads a null sink, the intro plays into it and draws, parec records its monitor),
# then the Python helpers' own X server, PulseAudio and PipeWire servers, null sink and
# intro. Afterwards the folder must still be empty, HOME must be the caller's again,
# DISPLAY and PULSE_SERVER as they were (unset, and a second time set), and the servers'
# scratch folder must be gone.
#
# Some programs find the home from the account, not from HOME: Mesa puts its shader cache
# into XDG_CACHE_HOME, else into ~/.cache of the account's home (getpwuid). So the
# account's own ~/.cache is watched too. Where this runs as root and that folder exists,
# everything runs in a mount namespace of its own with an empty tmpfs over it, which must
# still be empty at the end: it sees exactly what these processes wrote, and nothing of
# other programs on the machine. Elsewhere anything in it newer than the start fails the
# check: that sees a cache made afresh or new entries, but not a run that only reads
# entries already there, and another program writing there meanwhile would show up too.
#   home_untouched.sh INTRO_BINARY SOURCE_FOLDER
set -euo pipefail
intro=${1:?usage: home_untouched.sh INTRO_BINARY SOURCE_FOLDER}
top=${2:?usage: home_untouched.sh INTRO_BINARY SOURCE_FOLDER}
fail() { echo "home_untouched: $*" >&2; exit 1; }
account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
account_cache="$account_home/.cache"

if [ -z "${INTRO_HOME_CHECK_INSIDE:-}" ] && [ "$(id -u)" = 0 ] && [ -d "$account_cache" ] &&
   unshare --mount --propagation private true 2>/dev/null; then
  exec env INTRO_HOME_CHECK_INSIDE=1 unshare --mount --propagation private \
    bash -c 'mount -t tmpfs -o mode=0755 intro-home-check "$3" && exec bash "$0" "$1" "$2"' \
    "$0" "$intro" "$top" "$account_cache"
fi
if [ -n "${INTRO_HOME_CHECK_INSIDE:-}" ]; then
  watch="the account's $account_cache (an empty tmpfs over it, in a mount namespace of its own)"
else
  watch="the account's $account_cache (anything newer than the start)"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/intro-empty-home.XXXXXX")
started="$home.started"
touch "$started"
trap 'rm -rf "$home" "$started"' EXIT

(
  export HOME=$home
  unset XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_CONFIG_HOME DISPLAY PULSE_SERVER
  source "$top/scripts/lib.sh"
  # A failing check below ends this subshell: the servers and their scratch folder go too.
  trap stop_servers EXIT
  start_servers
  run_dir=$INTRO_RUN_DIR
  module=$(pactl load-module module-null-sink sink_name=home_check rate=48000 channels=2)
  parec --device home_check.monitor --raw >/dev/null 2>&1 &
  recorder=$!
  PULSE_SINK=home_check "$intro" &
  player=$!
  # The intro's stream on the sink shows that it joined the sound server, as a client
  # that would have written its cookie into HOME; by then it has drawn frames as well.
  joined=0
  for _ in $(seq 100); do
    if pactl list short sink-inputs | grep -q .; then joined=1; break; fi
    sleep 0.1
  done
  sleep 1   # frames drawn with the music: the strips' shaders too
  kill "$player" "$recorder"
  wait "$player" "$recorder" 2>/dev/null || true
  pactl unload-module "$module"
  [ $joined -eq 1 ] || fail "the intro's stream never appeared on the sound server"
  stop_servers
  [ "$HOME" = "$home" ] || fail "stop_servers left HOME at $HOME"
  [ -z "${XDG_RUNTIME_DIR+set}" ] || fail "stop_servers left XDG_RUNTIME_DIR at $XDG_RUNTIME_DIR"
  [ -z "${XDG_CACHE_HOME+set}" ] || fail "stop_servers left XDG_CACHE_HOME at $XDG_CACHE_HOME"
  [ -z "${DISPLAY+set}" ] || fail "stop_servers left DISPLAY at $DISPLAY, unset before"
  [ -z "${PULSE_SERVER+set}" ] || fail "stop_servers left PULSE_SERVER at $PULSE_SERVER, unset before"
  [ ! -e "$run_dir" ] || fail "stop_servers left $run_dir behind"
  # The caller's own servers, named before (a display and a socket that need not exist),
  # are named again after.
  export DISPLAY=:4711 PULSE_SERVER=unix:/nonexistent/intro-caller-native
  start_servers
  [ "$DISPLAY" != :4711 ] && [ "$PULSE_SERVER" != unix:/nonexistent/intro-caller-native ] ||
    fail "start_servers kept the caller's DISPLAY or PULSE_SERVER"
  stop_servers
  [ "$DISPLAY" = :4711 ] || fail "stop_servers left DISPLAY at $DISPLAY, not the caller's :4711"
  [ "$PULSE_SERVER" = unix:/nonexistent/intro-caller-native ] ||
    fail "stop_servers left PULSE_SERVER at $PULSE_SERVER, not the caller's"
  unset DISPLAY PULSE_SERVER

  # The Python helpers, with their own servers, run with the same empty HOME.
  PYTHONPATH="$top/tests" PYTHONDONTWRITEBYTECODE=1 INTRO_BINARY=$intro \
    /usr/bin/python3 - <<'PYTHON'
from introtest.intro import Intro
from introtest.servers import NullSink, PipeWireServer, PulseServer
from introtest.x import XServer

with XServer(640, 480) as x, PulseServer() as server:
    assert server.pactl("info").returncode == 0
    with NullSink("home_check_python", server.server) as sink, \
            Intro(x.name, env={"PULSE_SERVER": server.server, "PULSE_SINK": sink.name}):
        x.wait_window()
with PipeWireServer(sink="home_check_pipewire") as server:
    assert server.pactl("info").returncode == 0
PYTHON
)

written=$(find "$home" -mindepth 1)
[ -z "$written" ] || fail "written into HOME during the test command's set-up and tear-down:
$written"
if [ -n "${INTRO_HOME_CHECK_INSIDE:-}" ]; then
  written=$(find "$account_cache" -mindepth 1)
elif [ -e "$account_cache" ]; then
  written=$(find "$account_cache" -newer "$started")
fi
[ -z "$written" ] || fail "written into $watch:
$(echo "$written" | head -20)"
echo "home_untouched: $home still empty; nothing written into $watch"
