#!/usr/bin/env bash
# The AArch64 build: installs what is missing (the cross compiler, qemu-user, mmdebstrap),
# makes or reuses the arm64 sysroot in build/aarch64-sysroot (Debian's arm64 libraries
# unpacked there; this machine's dpkg is left as it is), cross-builds everything against it
# with warnings as errors, builds this machine's own render, and runs under qemu-user every
# test that needs neither a display nor a sound server, among them the byte-for-byte
# comparison of the two renders of the embedded module. Extra arguments go to ctest.
# Each step prints one line; its output goes to build/logs/aarch64-*.log (VERBOSE=1 or
# --verbose: everything on the terminal as well).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
take_verbose "$@"; set -- "${script_args[@]}"
sysroot="$top/build/aarch64-sysroot"
cross="$top/build/aarch64"
host="$top/build/aarch64-host"

host_render() {
  cmake -S "$top" --preset aarch64-host
  cmake --build "$host" -j"$jobs" --target render
}
# Test discovery at test time, so that the build does not run every test program under
# the emulator.
cross_build() {
  cmake -S "$top" --preset aarch64
  cmake --build "$cross" -j"$jobs"
}

need_packages aarch64 --aarch64
stage aarch64-sysroot "aarch64: arm64 sysroot (mmdebstrap, build/aarch64-sysroot)" \
  "$top/scripts/aarch64-sysroot.sh" "$sysroot"
stage aarch64-host "aarch64: render for this machine (build/aarch64-host)" host_render
stage aarch64-build "aarch64: cross build (build/aarch64)" cross_build
ctest_stage aarch64-ctest "aarch64: tests under qemu-user (ctest in build/aarch64)" \
  ctest --test-dir "$cross" --output-on-failure -j"$jobs" -LE 'display|sound_server' "$@"
