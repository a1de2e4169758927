#!/usr/bin/env bash
# Runs stream_bench against a private PulseAudio (scripts/lib.sh): the buffer the
# server grants for maxlength 1 and -1 with its default and a 40 ms target, then the CPU of
# client and server with 8-byte writes against one write per request.
# Usage: bench/stream/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: bench/stream/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-8}
bench="$build/bench/stream/stream_bench"
[ -x "$bench" ] || { echo "no $bench: configure with --preset bench (INTRO_BENCH=ON) and build the stream_bench target first" >&2; exit 1; }
source "$top/scripts/lib.sh"
trap stop_servers EXIT
start_servers
for maxlength in 1 -1; do
  for tlength in -1 40000; do
    "$bench" --maxlength "$maxlength" --tlength-us "$tlength" --seconds "$seconds" \
      --server-pid "$INTRO_PULSE_PID"
  done
done
for writes in block request; do
  "$bench" --tlength-us 40000 --writes "$writes" --seconds "$seconds" --server-pid "$INTRO_PULSE_PID"
done
