#!/usr/bin/env bash
# The portable release build of the intro for x86-64 and AArch64 (cmake/portable.cmake):
# for each architecture a Debian 11 sysroot (scripts/portable-sysroot.sh), stb_image as a
# static library from Debian's stb header, and then the intro and the offline renderer, in
#   build/portable/<arch>/build/src/frame/intro, .../tools/render/render
# (and on x86-64 .../tools/capture/capture).
# GLFW is the one of every build: the patched static library that cmake/glfw.cmake builds
# from Debian's source package (scripts/glfw-source.sh), here with the portable toolchain.
# Each architecture prints one line; the output goes to build/logs/portable-ARCH.log.
#   scripts/portable-build.sh [--verbose] [x86_64|aarch64 ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
take_verbose "$@"; set -- "${script_args[@]}"
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(x86_64 aarch64)
base="$top/build/portable"

# deps_<arch>: glibc_compat.o, libstb_image.a and the two .pc files.
deps() {
  local arch=$1 sysroot=$2 deps=$3 cc
  local triplet=$arch-linux-gnu
  cc=gcc
  [ "$arch" = x86_64 ] || cc=$triplet-gcc
  rm -rf "$deps" "$base/$arch/stb"
  mkdir -p "$deps/lib/pkgconfig" "$deps/include" "$base/$arch/stb"
  local cflags=(-nostdinc -isystem "$($cc -print-file-name=include)"
                -isystem "$sysroot/usr/include/$triplet" -isystem "$sysroot/usr/include")
  "$cc" --sysroot="$sysroot" "${cflags[@]}" -O2 -Wall -Wextra -Werror -c "$top/cmake/glibc_compat.c" \
    -o "$deps/lib/glibc_compat.o"
  # stb_image: Debian's header (the normal build's), its implementation compiled here.
  cp /usr/include/stb/stb_image.h "$deps/include/"
  printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n' >"$base/$arch/stb/stb_image.c"
  "$cc" --sysroot="$sysroot" "${cflags[@]}" -I"$deps/include" -O2 -fPIC \
    -c "$base/$arch/stb/stb_image.c" -o "$base/$arch/stb/stb_image.o"
  ar rcs "$deps/lib/libstb_image.a" "$base/$arch/stb/stb_image.o"
  printf 'Name: stb\nDescription: stb_image, static\nVersion: 0\nCflags: -I%s\nLibs: %s -lm\n' \
    "$deps/include" "-L$deps/lib -lstb_image" >"$deps/lib/pkgconfig/stb.pc"
  sed "s|^prefix=/usr\$|prefix=$sysroot/usr|" \
    "$sysroot/usr/lib/$triplet/pkgconfig/libpulse.pc" >"$deps/lib/pkgconfig/libpulse.pc"
}

program() {  # program ARCH: the preset portable-ARCH names the sysroot and the deps folder
  local arch=$1
  # Configured afresh: what the toolchain file and the deps folder say wins over a cache.
  rm -f "$base/$arch/build/CMakeCache.txt"
  cmake -S "$top" --preset "portable-$arch"
  # The capture tool too on x86-64: the release's screenshot and video come from the
  # release build's own code.
  local targets=(intro render)
  [ "$arch" != x86_64 ] || targets+=(capture)
  cmake --build "$base/$arch/build" -j"$jobs" --target "${targets[@]}"
  ls "$base/$arch/build/src/frame/intro"
}

# One architecture's sub-steps, in one stage: the sysroot, stb_image and the programs.
portable() {  # portable ARCH DEBIAN_ARCH
  local sysroot="$base/sysroot-$2" deps="$base/$1/deps"
  "$top/scripts/portable-sysroot.sh" "$2" "$sysroot"
  deps "$1" "$sysroot" "$deps"
  program "$1"
}

for arch in "${arches[@]}"; do
  case $arch in x86_64) debarch=amd64 ;; aarch64) debarch=arm64 ;;
    *) echo "portable-build: unknown architecture $arch" >&2; exit 2 ;; esac
  stage "portable-$arch" \
    "portable $arch: bullseye sysroot, stb_image, intro, render (${base#"$top/"}/$arch)" \
    portable "$arch" "$debarch"
done
