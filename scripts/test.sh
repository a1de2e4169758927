#!/usr/bin/env bash
# The whole test run: installs what is missing, builds everything with warnings as errors,
# starts a private X server and sound server, runs the test suite, and stops the servers
# again (also when a test fails); the same under the sanitizers; then the AArch64 build and
# its tests under qemu-user, and a minute of fuzzing the module loader and player.
# Arguments go to the main ctest run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --test
build="$top/build/test"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

source "$top/scripts/servers.sh"
trap stop_servers EXIT
trap 'exit 130' INT TERM
start_servers
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
# The whole suite again with address and undefined-behaviour sanitizers, and the
# end-to-end tests with the thread sanitizer, on the same servers.
bash "$top/scripts/test-sanitizers.sh"
stop_servers

bash "$top/scripts/test-aarch64.sh"
bash "$top/scripts/fuzz.sh" 60
