#!/usr/bin/env bash
# Makes a Debian 11 (bullseye) sysroot for the portable release build of one architecture:
# bullseye's packages of glibc and of the libraries the program and GLFW are built against,
# unpacked into a folder of their own (mmdebstrap's extract: nothing is configured, no
# program of the root runs) by scripts/roots.sh from this machine's mirrors. The program
# then links against glibc 2.31, so it needs no newer glibc. A sysroot made before for the
# same package list is used again.
#   scripts/portable-sysroot.sh amd64|arm64 FOLDER
set -euo pipefail
source "$(dirname "$0")/roots.sh"
arch=${1:?usage: portable-sysroot.sh amd64|arm64 FOLDER}
sysroot=${2:?usage: portable-sysroot.sh amd64|arm64 FOLDER}
# The X11 extension headers are for GLFW's own build: it opens those libraries at run time.
packages=(libc6-dev libgl-dev libglvnd-dev libglu1-mesa-dev libpulse-dev
          libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxext-dev
          libxxf86vm-dev libxrender-dev)
debian_root --keep --sysroot "$sysroot" bullseye "$arch" extract release \
  "$(IFS=,; echo "${packages[*]}")"
