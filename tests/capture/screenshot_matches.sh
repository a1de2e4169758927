#!/usr/bin/env bash
# The README's screenshot is the capture's frame: scripts/screenshot.sh makes it again
# with this build's capture tool, and its pixels must equal those of docs/screenshot.png.
#   screenshot_matches.sh CAPTURE_BINARY SOURCE_FOLDER SCRATCH_FOLDER
set -euo pipefail
capture=${1:?usage: screenshot_matches.sh CAPTURE_BINARY SOURCE_FOLDER SCRATCH_FOLDER}
top=${2:?} scratch=${3:?}
mkdir -p "$scratch"
bash "$top/scripts/screenshot.sh" "$capture" "$scratch/screenshot.png"
pixels() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgb24 -; }
size() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1"; }
[ "$(size "$scratch/screenshot.png")" = 640,480 ] || { echo "the capture's frame is not 640x480"; exit 1; }
[ "$(size "$top/docs/screenshot.png")" = 640,480 ] || { echo "docs/screenshot.png is not 640x480"; exit 1; }
made=$(pixels "$scratch/screenshot.png" | md5sum | cut -d' ' -f1)
committed=$(pixels "$top/docs/screenshot.png" | md5sum | cut -d' ' -f1)
if [ "$made" != "$committed" ]; then
  echo "docs/screenshot.png (pixels' md5 $committed) differs from the capture's frame" \
       "($scratch/screenshot.png, $made); make it again with bash scripts/screenshot.sh"
  exit 1
fi
echo "docs/screenshot.png equals the capture's frame at 30 s, pixel for pixel"
