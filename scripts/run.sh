#!/usr/bin/env bash
# Installs what is missing, builds the intro with its tools in build/release (the tree
# that the README's Install and Capture sections use) and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
"$top/scripts/install-deps.sh"
cmake -S "$top" --preset release >/dev/null
cmake --build "$top/build/release" -j"$jobs" >/dev/null

# The intro itself prints nothing, so say here what would leave a user with nothing.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "intro: no X display to open (DISPLAY is '${DISPLAY:-}'): run it in an X11 session, or" \
       "make a video of it: bash scripts/install-deps.sh --capture &&" \
       "build/release/tools/capture/capture --output tolvenmere.mp4" >&2
  exit 1
fi
if ! pactl info >/dev/null 2>&1; then
  echo "intro: no PulseAudio sound server answers; the scenes follow the music, so without it the show stays on its white background." >&2
fi
exec "$top/build/release/src/frame/intro"
