#!/usr/bin/env bash
# Makes a Debian 11 (bullseye) sysroot for the portable release build of one architecture:
# bullseye's packages of glibc and of the libraries the program and GLFW are built against,
# unpacked into a folder of their own with mmdebstrap (extract: nothing is configured, no
# program of the root runs) from this machine's mirrors. The program then links against
# glibc 2.31, so it needs no newer glibc. A sysroot made before for the same package list
# is used again; a changed list makes it afresh.
#   scripts/portable-sysroot.sh amd64|arm64 FOLDER
set -euo pipefail
arch=${1:?usage: portable-sysroot.sh amd64|arm64 FOLDER}
sysroot=${2:?usage: portable-sysroot.sh amd64|arm64 FOLDER}
suite=bullseye
# The X11 extension headers are for GLFW's own build: it opens those libraries at run time.
packages=(libc6-dev libgl-dev libglvnd-dev libglu1-mesa-dev libpulse-dev
          libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxext-dev
          libxxf86vm-dev libxrender-dev)

stamp="$sysroot.packages"
wanted="$suite $arch ${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -d "$sysroot/usr/include" ]; then
  echo "$arch $suite sysroot $sysroot: up to date ($wanted)"
  exit 0
fi
# mmdebstrap needs root: as anyone else it runs through sudo, and the sysroot is then
# handed to the caller.
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" rm -rf "$sysroot" "$stamp"
mkdir -p "$(dirname "$sysroot")"
include=$(IFS=,; echo "${packages[*]}")
"$(dirname "$0")/debian-sources.sh" "$suite" |
  "${sudo[@]}" mmdebstrap --variant=extract --architectures="$arch" --include="$include" \
    "$suite" "$sysroot" -
# Absolute symbolic links (/lib64/ld-linux-x86-64.so.2 -> /lib/...) would point out of the
# sysroot, where the linker does not follow them: each is made relative, inside it.
[ ${#sudo[@]} -eq 0 ] || sudo chown -R -h "$(id -u):$(id -g)" "$sysroot"
find "$sysroot" -type l -lname '/*' -print0 |
  while IFS= read -r -d '' link; do
    ln -sfnr "$sysroot$(readlink "$link")" "$link"
  done
echo "$wanted" >"$stamp"
echo "$arch $suite sysroot $sysroot: made ($wanted)"
