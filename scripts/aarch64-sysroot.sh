#!/usr/bin/env bash
# Makes the arm64 sysroot for the AArch64 cross build: Debian's arm64 packages of the
# libraries the build links against (with the sanitizer runtimes and GoogleTest), unpacked
# into a folder of their own with mmdebstrap from this machine's apt sources. Nothing is
# installed into this machine's dpkg and no architecture is added to it. A sysroot made
# before for the same package list is used again; a changed list makes it afresh.
#   scripts/aarch64-sysroot.sh FOLDER
set -euo pipefail
sysroot=${1:?usage: aarch64-sysroot.sh FOLDER}
packages=(libc6-dev libstdc++-12-dev libgcc-12-dev libgl-dev libglu1-mesa-dev libxrandr-dev
          libxinerama-dev libxcursor-dev libxi-dev
          libglvnd-dev libpulse-dev libstb-dev libx11-dev libgtest-dev libasan8 libubsan1)

# The packages' absolute links (usr/lib/aarch64-linux-gnu/libm.so -> /lib/...) would point
# into this machine's own folders, where the linker finds nothing and falls back to the
# static archive: each is pointed at its target inside the sysroot instead.
relative_links() {
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done < <(find "$sysroot/usr/lib" -type l -name '*.so' -lname '/*' -print0)
}

. /etc/os-release
stamp="$sysroot.packages"
wanted="$VERSION_CODENAME ${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -d "$sysroot/usr/include" ]; then
  relative_links
  echo "arm64 sysroot $sysroot: up to date ($wanted)"
  exit 0
fi

sources=$("$(dirname "$0")/apt-sources.sh")
mapfile -t sources <<<"$sources"

# mmdebstrap needs root: as anyone else it runs through sudo, and the sysroot is then
# handed to the caller.
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" rm -rf "$sysroot" "$stamp"
mkdir -p "$(dirname "$sysroot")"
include=$(IFS=,; echo "${packages[*]}")
# extract: the packages and their dependencies are unpacked, nothing is configured and no
# arm64 program runs.
"${sudo[@]}" mmdebstrap --variant=extract --architectures=arm64 --include="$include" \
  "$VERSION_CODENAME" "$sysroot" "${sources[@]}"
[ ${#sudo[@]} -eq 0 ] || sudo chown -R -h "$(id -u):$(id -g)" "$sysroot"
relative_links
echo "$wanted" >"$stamp"
echo "arm64 sysroot $sysroot: made ($wanted)"
