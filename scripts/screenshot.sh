#!/usr/bin/env bash
# The show's screenshot, the README's picture (docs/screenshot.png) and the release zip's
# (scripts/release.sh): the capture tool renders the show's first 30 s as a lossless video
# (FFV1), and ffmpeg takes out its frame at 30 s, which shows the tile strips, the turning
# box, a page of text and the banner, as a PNG.
#   scripts/screenshot.sh [CAPTURE_BINARY [OUTPUT]]
# (defaults: build/release/tools/capture/capture, docs/screenshot.png)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
capture=${1:-$top/build/release/tools/capture/capture}
output=${2:-$top/docs/screenshot.png}
seconds=30
fps=60
scratch=$(mktemp -d "$(dirname "$output")/.screenshot.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# A few frames past the moment, so the video surely holds it.
"$capture" --quiet --fps $fps --seconds $((seconds + 1)) --output "$scratch/show.mkv"
ffmpeg -v error -nostdin -i "$scratch/show.mkv" -vf "select=eq(n\,$((seconds * fps)))" -fps_mode passthrough \
  -frames:v 1 -y "$scratch/shot.png"
mv "$scratch/shot.png" "$output"
