# Sourced by the test and benchmark scripts: starts a private X server (Xvfb) and a private
# PulseAudio server with a null sink, on their own sockets and runtime folders, so that a
# user's own session is never touched; stop_servers ends both.
#
# After start_servers:
#   DISPLAY        the private X server
#   PULSE_SERVER   the private sound server's socket
#   INTRO_RUN_DIR  a scratch folder removed by stop_servers
#   INTRO_SINK     the null sink (48000 Hz stereo); its monitor is INTRO_SINK.monitor
#   HOME, XDG_RUNTIME_DIR   folders inside INTRO_RUN_DIR, for every server and client
#                  started from here on (a PulseAudio client such as pactl or the intro
#                  writes its cookie into HOME); stop_servers gives back the caller's own

start_servers() {
  INTRO_RUN_DIR=$(mktemp -d /tmp/intro-run.XXXXXX)
  export INTRO_RUN_DIR
  mkdir -p "$INTRO_RUN_DIR/home" "$INTRO_RUN_DIR/pulse"
  chmod 700 "$INTRO_RUN_DIR/pulse"
  INTRO_CALLER_HOME=$HOME INTRO_CALLER_RUNTIME=${XDG_RUNTIME_DIR-unset}
  export HOME="$INTRO_RUN_DIR/home" XDG_RUNTIME_DIR="$INTRO_RUN_DIR/pulse"

  # Xvfb picks a free display number and writes it to the descriptor it is given.
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp +extension GLX \
    5>"$INTRO_RUN_DIR/display" >"$INTRO_RUN_DIR/xvfb.log" 2>&1 &
  INTRO_XVFB_PID=$!
  local n=0
  while [ ! -s "$INTRO_RUN_DIR/display" ]; do
    n=$((n + 1))
    if [ $n -gt 100 ] || ! kill -0 "$INTRO_XVFB_PID" 2>/dev/null; then
      echo "servers: Xvfb did not start:" >&2; cat "$INTRO_RUN_DIR/xvfb.log" >&2; return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$INTRO_RUN_DIR/display")"

  export INTRO_SINK=intro_test
  export PULSE_SERVER="unix:$INTRO_RUN_DIR/pulse/native"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --disallow-module-loading=no --log-target=stderr \
      -L "module-native-protocol-unix socket=$INTRO_RUN_DIR/pulse/native auth-anonymous=1" \
      -L "module-null-sink sink_name=$INTRO_SINK rate=48000 channels=2 format=s16le" \
      >"$INTRO_RUN_DIR/pulse.log" 2>&1 &
  INTRO_PULSE_PID=$!
  n=0
  until pactl info >/dev/null 2>&1; do
    n=$((n + 1))
    if [ $n -gt 100 ] || ! kill -0 "$INTRO_PULSE_PID" 2>/dev/null; then
      echo "servers: PulseAudio did not start:" >&2; cat "$INTRO_RUN_DIR/pulse.log" >&2; return 1
    fi
    sleep 0.1
  done
  pactl set-default-sink "$INTRO_SINK"
}

stop_servers() {
  [ -n "${INTRO_PULSE_PID:-}" ] && kill "$INTRO_PULSE_PID" 2>/dev/null
  [ -n "${INTRO_XVFB_PID:-}" ] && kill "$INTRO_XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  [ -n "${INTRO_RUN_DIR:-}" ] && rm -rf "$INTRO_RUN_DIR"
  if [ -n "${INTRO_CALLER_HOME:-}" ]; then
    export HOME=$INTRO_CALLER_HOME
    if [ "$INTRO_CALLER_RUNTIME" = unset ]; then unset XDG_RUNTIME_DIR
    else export XDG_RUNTIME_DIR=$INTRO_CALLER_RUNTIME; fi
  fi
  INTRO_PULSE_PID= INTRO_XVFB_PID= INTRO_RUN_DIR= INTRO_CALLER_HOME=
  return 0
}
