#!/usr/bin/env bash
# The portable release build of the intro for x86-64 and AArch64 (cmake/portable.cmake):
# for each architecture a Debian 11 sysroot (scripts/portable-sysroot.sh), GLFW 3.3 built
# as a static library from Debian's own source package, stb_image as a static library from
# Debian's stb header, and then the intro and the offline renderer, in
#   build/portable/<arch>/build/src/frame/intro, .../tools/render/render
# (and on x86-64 .../tools/capture/capture).
# GLFW's source package is fetched with apt-get source through a private sources list in
# build/portable/apt (deb-src lines for this machine's mirrors); nothing of this machine's
# apt state is touched. Each step prints one line; the output goes to build/logs.
#   scripts/portable-build.sh [--verbose] [x86_64|aarch64 ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --verbose ]; then export VERBOSE=1; shift; fi
source "$top/scripts/stages.sh"
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(x86_64 aarch64)
base="$top/build/portable"
jobs=${INTRO_JOBS:-6}
glfw_suite=bookworm   # the GLFW of the normal build: 3.3.8
apt="$base/apt"

# GLFW's source package, downloaded into $apt/src.
glfw_source() {
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
              -o Debug::NoLocking=1 -q)
  rm -rf "$apt/src"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
  "$top/scripts/debian-sources.sh" "$glfw_suite" deb-src >"$apt/sources.list"
  apt-get "${opts[@]}" update
  (cd "$apt/src" && apt-get "${opts[@]}" source --download-only glfw3)
  ls "$apt/src"/glfw3_*.dsc
}

# deps_<arch>: glibc_compat.o, libglfw3.a, libstb_image.a and the two .pc files.
deps() {
  local arch=$1 sysroot=$2 deps=$3 cc
  local triplet=$arch-linux-gnu
  cc=gcc
  [ "$arch" = x86_64 ] || cc=$triplet-gcc
  rm -rf "$deps" "$base/$arch/glfw" "$base/$arch/glfw-src" "$base/$arch/stb"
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
  # Unpacked with Debian's patches applied, and ours: without libXrandr GLFW 3.3.8 leaves
  # the monitor's position unset and puts a full-screen window at a random place.
  dpkg-source --no-check -x "$apt/src"/glfw3_*.dsc "$base/$arch/glfw-src"
  patch -d "$base/$arch/glfw-src" -p1 <"$top/packaging/release/glfw3-monitor-position.patch"
  cmake -S "$base/$arch/glfw-src" -B "$base/$arch/glfw" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/portable.cmake" -DINTRO_PORTABLE_ARCH="$arch" \
    -DINTRO_SYSROOT="$sysroot" -DINTRO_PORTABLE_DEPS="$deps" -DCMAKE_INSTALL_PREFIX="$deps" \
    -DBUILD_SHARED_LIBS=OFF -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
    -DGLFW_BUILD_DOCS=OFF
  cmake --build "$base/$arch/glfw" -j"$jobs"
  cmake --install "$base/$arch/glfw"
  ls "$deps/lib/libglfw3.a"
}

program() {
  local arch=$1 sysroot=$2 deps=$3
  # Configured afresh: what the toolchain file and the deps folder say wins over a cache.
  rm -f "$base/$arch/build/CMakeCache.txt"
  cmake -S "$top" -B "$base/$arch/build" -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/portable.cmake" -DINTRO_PORTABLE_ARCH="$arch" \
    -DINTRO_SYSROOT="$sysroot" -DINTRO_PORTABLE_DEPS="$deps"
  # The capture tool too on x86-64: the release's screenshot and video come from the
  # release build's own code.
  local targets=(intro render)
  [ "$arch" != x86_64 ] || targets+=(capture)
  cmake --build "$base/$arch/build" -j"$jobs" --target "${targets[@]}"
  ls "$base/$arch/build/src/frame/intro"
}

compgen -G "$apt/src/glfw3_*.dsc" >/dev/null ||
  stage portable-glfw-source "portable: GLFW's source package ($glfw_suite, apt-get source)" glfw_source
for arch in "${arches[@]}"; do
  case $arch in x86_64) debarch=amd64 ;; aarch64) debarch=arm64 ;;
    *) echo "portable-build: unknown architecture $arch" >&2; exit 2 ;; esac
  sysroot="$base/sysroot-$debarch" deps="$base/$arch/deps"
  stage "portable-sysroot-$arch" "portable: bullseye $debarch sysroot (${sysroot#"$top/"})" \
    "$top/scripts/portable-sysroot.sh" "$debarch" "$sysroot"
  stage "portable-deps-$arch" "portable: static GLFW and stb_image for $arch" \
    deps "$arch" "$sysroot" "$deps"
  stage "portable-build-$arch" "portable: intro and render for $arch (${base#"$top/"}/$arch/build)" \
    program "$arch" "$sysroot" "$deps"
done
