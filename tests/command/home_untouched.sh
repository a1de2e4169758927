#!/usr/bin/env bash
# The test command's set-up and tear-down with HOME pointing to an empty folder: the
# servers of scripts/servers.sh, and between start and stop what the tests do with them
# (pactl loads a null sink, the intro plays into it, parec records its monitor), then the
# Python helpers' own X server, PulseAudio server and null sink. Afterwards the folder
# must still be empty, HOME must be the caller's again, and the servers' scratch folder
# must be gone.
#   home_untouched.sh INTRO_BINARY SOURCE_FOLDER
set -euo pipefail
intro=${1:?usage: home_untouched.sh INTRO_BINARY SOURCE_FOLDER}
top=${2:?usage: home_untouched.sh INTRO_BINARY SOURCE_FOLDER}
home=$(mktemp -d /tmp/intro-empty-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
fail() { echo "home_untouched: $*" >&2; exit 1; }

(
  export HOME=$home
  unset XDG_RUNTIME_DIR DISPLAY PULSE_SERVER
  source "$top/scripts/servers.sh"
  start_servers
  run_dir=$INTRO_RUN_DIR
  module=$(pactl load-module module-null-sink sink_name=home_check rate=48000 channels=2)
  parec --device home_check.monitor --raw >/dev/null 2>&1 &
  recorder=$!
  PULSE_SINK=home_check "$intro" &
  player=$!
  # The intro's stream on the sink shows that it joined the sound server, as a client
  # that would have written its cookie into HOME.
  joined=0
  for _ in $(seq 100); do
    if pactl list short sink-inputs | grep -q .; then joined=1; break; fi
    sleep 0.1
  done
  kill "$player" "$recorder"
  wait "$player" "$recorder" 2>/dev/null || true
  pactl unload-module "$module"
  [ $joined -eq 1 ] || fail "the intro's stream never appeared on the sound server"
  stop_servers
  [ "$HOME" = "$home" ] || fail "stop_servers left HOME at $HOME"
  [ -z "${XDG_RUNTIME_DIR+set}" ] || fail "stop_servers left XDG_RUNTIME_DIR at $XDG_RUNTIME_DIR"
  [ ! -e "$run_dir" ] || fail "stop_servers left $run_dir behind"

  # The end-to-end tests' helpers, with their own servers.
  cd "$top/tests/e2e"
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - <<'PYTHON'
import subprocess
from introtest import NullSink, PulseServer, XServer
with XServer(640, 480) as x, PulseServer() as server:
    subprocess.run(["pactl", "--server", server.server, "info"], check=True,
                   capture_output=True)
    import os
    os.environ["PULSE_SERVER"] = server.server
    with NullSink("home_check_python"):
        pass
PYTHON
)

written=$(find "$home" -mindepth 1)
[ -z "$written" ] || fail "written into HOME during the test command's set-up and tear-down:
$written"
echo "home_untouched: $home still empty"
