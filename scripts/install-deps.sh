#!/usr/bin/env bash
# Installs the Debian packages that building and running the intro need; with --test also
# those that the test suite needs, with --fuzz those that scripts/fuzz.sh needs (clang and
# its libFuzzer runtime), with --bench also those that bench/run.sh compares against.
# Only packages that are missing are installed.
set -euo pipefail

packages=(build-essential cmake pkg-config libglfw3-dev libgl-dev libglu1-mesa-dev
          libglvnd-dev libpulse-dev libstb-dev libx11-dev libgl1-mesa-dri x11-utils
          pulseaudio-utils)
if [ "${1:-}" = "--test" ]; then
  packages+=(libgtest-dev googletest xvfb xauth pulseaudio python3-xlib python3-numpy
             xdotool sox pipewire pipewire-pulse wireplumber dbus ffmpeg desktop-file-utils)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(libgtest-dev googletest clang libclang-rt-14-dev)
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(xvfb xauth pulseaudio python3-xlib python3-numpy pipewire pipewire-pulse
             wireplumber dbus libbenchmark-dev libopenmpt-dev openmpt123 libxmp-dev
             mesa-utils time binutils tecnoballz-data)
fi
# --aarch64: what scripts/test-aarch64.sh needs to cross-build for AArch64 and run the
# result under qemu-user: the cross compiler, qemu, and the libraries (with the sanitizer
# runtimes) for arm64 from Debian's multiarch packages, next to the native ones, which
# build this machine's own render for the comparison.
if [ "${1:-}" = "--aarch64" ]; then
  packages+=(g++-aarch64-linux-gnu qemu-user libglfw3-dev:arm64 libgl-dev:arm64
             libglu1-mesa-dev:arm64 libglvnd-dev:arm64 libpulse-dev:arm64 libstb-dev:arm64 libx11-dev:arm64
             libgtest-dev:arm64 libasan8:arm64 libubsan1:arm64)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture arm64
    else sudo dpkg --add-architecture arm64; fi
  fi
fi

# A package counts as present when it is installed for this machine's own architecture
# (or for all), or for the architecture its name asks for (name:arch); an installed copy
# for another architecture does not count.
native=$(dpkg --print-architecture)
installed() {
  local arch=$native
  [[ $1 == *:* ]] && arch=${1##*:}
  dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$1" 2>/dev/null |
    grep -qE "^($arch|all) ii"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
