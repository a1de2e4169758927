#!/usr/bin/env bash
# Installs the Debian packages that building and running the intro need; with --test also
# those that the test suite needs. Only packages that are missing are installed.
set -euo pipefail

packages=(build-essential cmake pkg-config libglfw3-dev libgl-dev libglu1-mesa-dev
          libglvnd-dev libpulse-dev libstb-dev libgl1-mesa-dri x11-utils pulseaudio-utils)
if [ "${1:-}" = "--test" ]; then
  packages+=(libgtest-dev googletest xvfb xauth pulseaudio python3-xlib python3-numpy
             xdotool sox pipewire pipewire-pulse wireplumber dbus)
fi

# A package counts as present when it is installed for this machine's own architecture
# (or for all); an installed copy for another architecture does not count.
native=$(dpkg --print-architecture)
installed() {
  dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$1" 2>/dev/null |
    grep -qE "^($native|all) ii"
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
