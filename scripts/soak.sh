#!/usr/bin/env bash
# The long run: builds the intro and the offline renderer into build/soak, then plays the
# real intro on a private Xvfb into a private PulseAudio null sink for MUSIC_SECONDS
# (default 300, about 2.4 passes of the song; at least five minutes of wall time). The
# recording must match the offline render of the looped song frame for frame, and the
# intro's resident memory must stay flat. Exit status 0 when both hold.
#   scripts/soak.sh [MUSIC_SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
seconds=${1:-300}

"$top/scripts/install-deps.sh" --test
build="$top/build/soak"
cmake -S "$top" --preset soak >/dev/null
cmake --build "$build" --target intro render -j"$jobs" >/dev/null

cd "$top/tests/e2e"
INTRO_BINARY="$build/src/frame/intro" RENDER_BINARY="$build/tools/render/render" \
  PYTHONPATH="$top/tests" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 soak.py "$seconds"
