#!/usr/bin/env bash
# The release in the scene's own format: build/dist/morvanta-tolvenmere.zip, holding the
# portable programs for x86-64 and AArch64 (scripts/portable-build.sh, stripped), the .nfo,
# the file_id.diz (packaging/release/) and a 640x480 screenshot taken from the capture (the
# README's frame, scripts/screenshot.sh);
# and beside it build/dist/morvanta-tolvenmere-2160p.mp4, the whole show captured at
# 3840x2160 and 60 frames a second for the video sites.
#   scripts/release.sh [--verbose] [--check]
# --check makes the video of a short span only (4 s at 3840x2160) and also tests the release where its audience is (scripts/release-check.sh): the
# programs' libraries and glibc versions, the zip's contents, and the x86-64 program run in
# minimal Debian 11, 12 and 13 roots, the AArch64 one in a Debian 12 arm64 root under
# qemu-user. Each step prints one line; the output goes to build/logs/release-*.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
take_verbose "$@"; set -- "${script_args[@]}"
check=0
[ "${1:-}" = --check ] && check=1
dist="$top/build/dist"
work="$top/build/release-work"     # the screenshot's capture, the zip's folder
portable="$top/build/portable"
# The screenshot and the video come from the release build's own code.
capture="$portable/x86_64/build/tools/capture/capture"
name=morvanta-tolvenmere

# The screenshot: the README's picture, the show at 30 s (scripts/screenshot.sh), here
# from the release build's capture.
screenshot() {
  rm -rf "$work/shot"
  mkdir -p "$work/shot"
  bash "$top/scripts/screenshot.sh" "$capture" "$work/shot/tolvenmere.png"
  ls -l "$work/shot/tolvenmere.png"
}

# The video: the whole show; with --check (the test command) a short span of it at the same
# size, which release-check.sh looks at frame and sound (INTRO_RELEASE_VIDEO_SECONDS).
video_span=()
if [ $check -eq 1 ]; then
  export INTRO_RELEASE_VIDEO_SECONDS=4
  video_span=(--seconds "$INTRO_RELEASE_VIDEO_SECONDS")
fi

video() {
  rm -f "$dist/$name-2160p.mp4"
  mkdir -p "$dist"
  "$capture" --frame 3840x2160 --fps 60 --preset veryfast "${video_span[@]}" \
    --output "$dist/$name-2160p.mp4" --quiet
  ls -l "$dist/$name-2160p.mp4"
}

archive() {
  local folder="$work/zip"
  rm -rf "$folder"
  mkdir -p "$folder" "$dist"
  rm -f "$dist"/*.zip
  strip -o "$folder/tolvenmere-linux-x86_64" "$portable/x86_64/build/src/frame/intro"
  aarch64-linux-gnu-strip -o "$folder/tolvenmere-linux-aarch64" \
    "$portable/aarch64/build/src/frame/intro"
  cp "$top/packaging/release/tolvenmere.nfo" "$top/packaging/release/file_id.diz" \
     "$work/shot/tolvenmere.png" "$folder/"
  # The same bytes for the same contents: fixed times, no extra attributes.
  touch -d '2026-09-01 12:00:00 UTC' "$folder"/*
  (cd "$folder" && TZ=UTC zip -X -q "$dist/$name.zip" tolvenmere.nfo file_id.diz \
     tolvenmere-linux-x86_64 tolvenmere-linux-aarch64 tolvenmere.png)
  unzip -l "$dist/$name.zip"
}

deps=(--release)
[ $check -eq 0 ] || deps+=(--release-check)
need_packages release "${deps[@]}"
bash "$top/scripts/portable-build.sh"
stage release-screenshot "release: the screenshot from the capture (at 30 s)" screenshot
stage release-video "release: the 2160p video (build/dist/$name-2160p.mp4${video_span[*]:+, ${video_span[1]} s})" video
stage release-zip "release: the zip (build/dist/$name.zip)" archive
[ $check -eq 1 ] || exit 0
bash "$top/scripts/release-check.sh"
