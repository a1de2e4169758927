#!/usr/bin/env bash
# The release tested where its audience is (scripts/release.sh --check runs it after
# making the release): the libraries and the newest glibc symbol version each program
# needs; the zip's contents and the video (tests/release/check_archive.py); and the x86-64
# program from the zip run in minimal Debian 11, 12 and 13 roots, the AArch64 one in a
# Debian 12 arm64 root under qemu-user (tests/release/root_run.py), on a private Xvfb and a
# private PulseAudio. The roots hold only the runtime libraries a desktop has (libgl1,
# libgl1-mesa-dri, libx11-6, libpulse0 and what they bring); none of them has GLFW's
# optional X11 extension libraries (libXrandr, libXcursor, libXinerama, libXi,
# libXrender), which the runs check, so every run also shows the program without them
# (GLFW then does without RandR's monitors and video modes, Xinerama, raw mouse input,
# cursor themes and Xrender's transparency, none of which the intro needs); a root with
# them (debian12-x11ext) shows it with them. And the glibc compatibility functions of the
# portable build (tests/release/compat) run in the Debian 11 root. The roots are made by
# mmdebstrap (scripts/roots.sh) from this machine's mirrors into build/release-roots and
# kept there for the next run until their package list changes; nothing is installed on
# this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
source "$top/scripts/roots.sh"
zipdir="$top/build/release-work/zip"
dist="$top/build/dist"
roots="$top/build/release-roots"
render="$top/build/portable/x86_64/build/tools/render/render"
runtime=(libgl1 libgl1-mesa-dri libx11-6 libpulse0)
absent=libXrandr.so.2,libXcursor.so.1,libXinerama.so.1,libXi.so.6,libXrender.so.1

# Only glibc, the GL dispatch libraries, libX11 and libpulse, and glibc 2.31 at most; no
# libstdc++ or libgcc_s (their GLIBCXX_, CXXABI_ and GCC_ versions would show).
elf_check() {
  local arch program needed newest versions status=0
  local allowed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|libOpenGL\.so\.0|libGLX\.so\.0|libGL\.so\.1|libX11\.so\.6|libpulse\.so\.0)$'
  for arch in x86_64 aarch64; do
    program="$zipdir/tolvenmere-linux-$arch"
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    versions=$(readelf -V -W "$program" | grep -o 'Name: [A-Z]*_[0-9.]*' | sed 's/Name: //' | sort -uV)
    newest=$(grep '^GLIBC_' <<<"$versions" | tail -n 1)
    echo "$arch needs: $(echo $needed); newest glibc symbol version: $newest"
    if grep -vE "$allowed" <<<"$needed"; then
      echo "FAILED: $arch needs the libraries above beyond glibc, GL, X11 and PulseAudio"; status=1
    fi
    if [ "$(printf '%s\n' "$newest" GLIBC_2.31 | sort -V | tail -n 1)" != GLIBC_2.31 ]; then
      echo "FAILED: $arch needs $newest, newer than GLIBC_2.31"; status=1
    fi
    if grep -E '^(GLIBCXX|CXXABI|GCC)_' <<<"$versions"; then
      echo "FAILED: $arch needs the symbol versions above (libstdc++ or libgcc_s)"; status=1
    fi
  done
  return $status
}

make_root() {  # make_root NAME SUITE ARCH VARIANT [MORE PACKAGES...]
  local packages=("${runtime[@]}" "${@:5}")
  debian_root --keep "$roots/$1" "$2" "$3" "$4" release "$(IFS=,; echo "${packages[*]}")"
}

run_in() {  # run_in NAME PROGRAM ABSENT [--emulated]
  as_root env PATH="$PATH" RENDER_BINARY="$render" RELEASE_ARTIFACTS="$roots" \
    PYTHONPATH="$top/tests" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 \
    "$top/tests/release/root_run.py" --absent "$3" "${@:4}" "$1" "$roots/$1" "$2"
}

# The compatibility test, built as the release programs are, run in the Debian 11 root.
compat_test() {
  local tree="$top/build/portable/x86_64/compat" root="$roots/debian11"
  cmake -S "$top/tests/release/compat" --preset portable-x86_64
  cmake --build "$tree"
  cp "$tree/glibc_compat_test" "$root/tmp/"
  local status=0
  as_root chroot "$root" /tmp/glibc_compat_test || status=$?
  rm -f "$root/tmp/glibc_compat_test"
  return $status
}


# A root and the program's run there in one stage:
#   root_check NAME SUITE ARCH VARIANT [PACKAGES...] -- PROGRAM ABSENT [FLAGS...]
root_check() {
  local name=$1 make=()
  shift
  while [ "$1" != -- ]; do make+=("$1"); shift; done
  shift
  make_root "$name" "${make[@]}"
  run_in "$name" "$@"
}

failures=()
stage release-elf "release: readelf of both programs" elf_check || failures+=(elf)
stage release-archive "release: the zip's contents and the 2160p video" \
  env RENDER_BINARY="$render" /usr/bin/python3 "$top/tests/release/check_archive.py" \
  "$dist/morvanta-tolvenmere.zip" "$dist/morvanta-tolvenmere-2160p.mp4" "$top/assets/pages" ||
  failures+=(archive)
x86="$zipdir/tolvenmere-linux-x86_64" arm="$zipdir/tolvenmere-linux-aarch64"
# Every root is tried, whichever failed before. The Debian 11 root first, in one stage
# with the compatibility test that runs there, tried too when the program's run failed:
# each runs as a job of its own, in which errexit holds (bash ignores it in a command that
# a || tests).
debian11_check() {
  local status=0
  root_check debian11 bullseye amd64 essential -- "$x86" "$absent" & wait $! || status=1
  if [ -d "$roots/debian11/usr/lib" ]; then
    compat_test & wait $! || { echo "the glibc compatibility test failed"; status=1; }
  fi
  return $status
}
stage release-debian11 "release: debian11 root, the x86-64 program and glibc_compat_test there" \
  debian11_check || failures+=(debian11)
stage release-debian12 "release: debian12 root, the x86-64 program run there" \
  root_check debian12 bookworm amd64 essential -- "$x86" "$absent" || failures+=(debian12)
stage release-debian13 "release: debian13 root, the x86-64 program run there" \
  root_check debian13 trixie amd64 essential -- "$x86" "$absent" || failures+=(debian13)
stage release-debian12-x11ext "release: debian12 root with GLFW's X11 extension libraries" \
  root_check debian12-x11ext bookworm amd64 essential libxrandr2 libxcursor1 libxinerama1 \
  libxi6 -- "$x86" "" --present "$absent" || failures+=(debian12-x11ext)
stage release-debian12-arm64 "release: debian12 arm64 root, the AArch64 program (qemu-user)" \
  root_check debian12-arm64 bookworm arm64 extract -- "$arm" "$absent" --emulated ||
  failures+=(debian12-arm64)
# The x86-64 program from the zip as on a phone: phoc at 720x1440 and scale 2, XWayland,
# a private PipeWire (tests/e2e/test_compositors.py).
stage release-run-phoc "release: the x86-64 program under phoc (XWayland, PipeWire)" \
  env INTRO_BINARY="$x86" RENDER_BINARY="$render" \
  INTRO_ARTIFACTS="$roots" PYTHONPATH="$top/tests:$top/tests/e2e" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m unittest -v test_compositors.PhoneCompositor || failures+=(phoc)
[ ${#failures[@]} -eq 0 ] || { echo "release check FAILED: ${failures[*]}"; exit 1; }
