#!/usr/bin/env bash
# Makes the arm64 sysroot for the AArch64 cross build: Debian's arm64 packages of the
# libraries the build links against (with the sanitizer runtimes and GoogleTest), of this
# machine's release, unpacked into a folder of their own (mmdebstrap's extract: nothing is
# configured and no arm64 program runs) by scripts/roots.sh from this machine's apt
# sources. A sysroot made before for the same package list is used again.
#   scripts/aarch64-sysroot.sh FOLDER
set -euo pipefail
source "$(dirname "$0")/roots.sh"
sysroot=${1:?usage: aarch64-sysroot.sh FOLDER}
packages=(libc6-dev libstdc++-12-dev libgcc-12-dev libgl-dev libglu1-mesa-dev libxrandr-dev
          libxinerama-dev libxcursor-dev libxi-dev
          libglvnd-dev libpulse-dev libstb-dev libx11-dev libgtest-dev libasan8 libubsan1)
. /etc/os-release
debian_root --keep --sysroot "$sysroot" "$VERSION_CODENAME" arm64 extract host \
  "$(IFS=,; echo "${packages[*]}")"
