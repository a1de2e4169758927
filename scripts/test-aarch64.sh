#!/usr/bin/env bash
# The AArch64 build: installs what is missing (the cross compiler, qemu-user and the arm64
# libraries), cross-builds everything with warnings as errors, builds this machine's own
# render, and runs under qemu-user every test that needs neither a display nor a sound
# server, among them the byte-for-byte comparison of the two renders of the embedded
# module. Extra arguments go to ctest. Prints the time of each step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cross="$top/build/aarch64"
host="$top/build/aarch64-host"
jobs=$(nproc)

step_start=$SECONDS
step() {
  echo "== $1 ($((SECONDS - step_start)) s so far)"
}

step "dependencies"
"$top/scripts/install-deps.sh" --aarch64

step "render for this machine"
cmake -S "$top" -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WERROR=ON \
      -DINTRO_TESTS=OFF >/dev/null
cmake --build "$host" -j"$jobs" --target render

step "cross build"
# Test discovery at test time, so that the build does not run every test program under
# the emulator.
cmake -S "$top" -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WERROR=ON \
      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
      -DINTRO_HOST_RENDER="$host/tools/render/render" >/dev/null
cmake --build "$cross" -j"$jobs"

step "tests under qemu-user"
ctest --test-dir "$cross" --output-on-failure -j"$jobs" -LE 'display|sound_server' "$@"
step "done"
