# Sourced by the test and benchmark scripts: starts a private X server (Xvfb) and a private
# PulseAudio server with a null sink, on their own sockets and folders, so that a user's
# own session is never touched; stop_servers ends both.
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

INTRO_SERVERS_TESTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests" && pwd)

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
