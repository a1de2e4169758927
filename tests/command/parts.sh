#!/usr/bin/env bash
# The test command's own course, on a copy of its scripts in a scratch tree whose parts
# are small stand-ins (each one stage that passes or fails as FAKE_FAIL says), with the
# real stage machinery, servers, closing checks and a ctest run of one test case that
# skips itself:
#   all pass    status 0, "passed", every part in the order of the run, a stage's note on
#               its line, the lagging root's summary under its line, the skipped case named with its reason in
#               the closing lines, no line over 100 columns;
#   two fail    status 1; the part that needs the failed build is skipped, every other part
#               runs; the last lines name the failed parts and the one skipped for them;
#               the first run's logs are in build/logs.previous;
#   home        a part that writes into the account's ~/.cache (as Mesa does, past HOME)
#               fails the closing check, which names the entry.
#   parts.sh SOURCE_FOLDER
# Other programs on the machine may write into the account's home meanwhile: where this
# runs as root, everything runs in a mount namespace of its own with an empty tmpfs over
# ~/.cache, ~/.config and ~/.local, which sees exactly what these processes write.
set -euo pipefail
top=${1:?usage: parts.sh SOURCE_FOLDER}
fail() { echo "parts: $*" >&2; exit 1; }
account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ -z "${INTRO_PARTS_INSIDE:-}" ] && [ "$(id -u)" = 0 ] && [ -d "$account_home/.cache" ] &&
   unshare --mount --propagation private true 2>/dev/null; then
  exec env INTRO_PARTS_INSIDE=1 unshare --mount --propagation private bash -c '
    for folder in .cache .config .local; do
      [ ! -d "$2/$folder" ] || mount -t tmpfs -o mode=0755 intro-parts "$2/$folder" || exit 1
    done
    exec bash "$0" "$1"' "$0" "$top" "$account_home"
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/intro-parts.XXXXXX")
planted="$account_home/.cache/intro-parts-check.$$"
had_cache=0
[ ! -e "$account_home/.cache" ] || had_cache=1
trap 'rm -rf "$scratch" "$planted"; [ $had_cache -eq 1 ] || rm -rf "$account_home/.cache"' EXIT

tree="$scratch/tree"
mkdir -p "$tree/scripts" "$tree/tests"
for script in test.sh lib.sh tmp-leftovers.sh home-leftovers.sh host-packages.sh; do
  cp "$top/scripts/$script" "$tree/scripts/"
done
cp -r "$top/tests/introtest" "$tree/tests/"
# install-deps: nothing to install, nothing to list.
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps.sh"
chmod +x "$tree/scripts/install-deps.sh"
# Each other part: one stage, failing when its name is in FAKE_FAIL.
for part in test-sanitizers test-aarch64 fuzz package release; do
  cat >"$tree/scripts/$part.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
source "\$(dirname "\$0")/lib.sh"
outcome() {
  case " \${FAKE_FAIL:-} " in *" $part "*) echo "$part: made to fail"; return 1 ;; esac
  echo "a note of $part" >"\$STAGE_NOTE"
}
stage "fake-$part" "$part: a stand-in stage" outcome
[ -z "\${FAKE_WRITE_HOME:-}" ] || [ $part != fuzz ] || mkdir -p "\$FAKE_WRITE_HOME"
EOF
done
# lagging-root runs as one stage of test.sh's own; its summary goes into the file that
# --summary names, from which test.sh prints the count and where the upgrades are listed.
cat >"$tree/scripts/lagging-root.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "lagging-root: 3 packages before, 3 after, 2 upgraded; none" \
  "lagging-root: upgraded: a 1 -> 2, b 1 -> 2" | tee "$2"
EOF
# The build: a project of one Python test case that skips itself, and a build that fails
# when FAKE_FAIL names it, configured through the tree's own presets as test.sh does.
cp "$top/CMakePresets.json" "$tree/"
cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(parts NONE)
enable_testing()
if(DEFINED ENV{FAKE_FAIL} AND "$ENV{FAKE_FAIL}" MATCHES "(^| )build( |$)")
  message(FATAL_ERROR "build: made to fail")
endif()
add_test(NAME skipping COMMAND /usr/bin/python3 -m unittest -v skipping
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
EOF
cat >"$tree/skipping.py" <<'EOF'
import unittest


class Skipping(unittest.TestCase):
    def test_needs_something(self):
        self.skipTest("something this machine lacks")
EOF

# A temporary folder of its own, which the closing check watches: not the machine's /tmp,
# where other programs come and go.
mkdir "$scratch/tmp"
run() {  # run OUTPUT: the scratch test command's status
  local status=0
  (cd "$tree" && TMPDIR="$scratch/tmp" bash scripts/test.sh) >"$1" 2>&1 </dev/null || status=$?
  return $status
}
long_lines() { awk 'length > 100' "$1"; }

# All pass.
status=0
run "$scratch/pass.txt" || status=$?
cat "$scratch/pass.txt"
[ $status -eq 0 ] || fail "all parts passing: status $status"
grep -q '^test.sh: passed' "$scratch/pass.txt" || fail "all parts passing: no 'passed' line"
grep -q "skipped: 1" "$scratch/pass.txt" && grep -q "tests: test_needs_something: something this machine lacks" \
  "$scratch/pass.txt" || fail "the skipped case is not named with its reason"
grep -qx '   3 packages before, 3 after, 2 upgraded; none' "$scratch/pass.txt" &&
  grep -qx '   the 2 upgrades: all in build/logs/lagging-root-summary.txt' "$scratch/pass.txt" ||
  fail "the lagging root's summary is not under its line"
grep -qE '^fuzz: a stand-in stage \.\.\. ok \([0-9]+ s; a note of fuzz\)$' "$scratch/pass.txt" ||
  fail "a stage's note is not on its line"
# The parts in the order of the run.
parts='packages|build with|the test suite|test-sanitizers:|test-aarch64:|fuzz:|package:|release:|install-deps.sh in'
order=$(grep -oE "^($parts)" "$scratch/pass.txt" | paste -sd'|' -)
[ "$order" = "$parts" ] ||
  fail "the parts ran in the order $order"
[ -z "$(long_lines "$scratch/pass.txt")" ] || fail "lines over 100 columns: $(long_lines "$scratch/pass.txt")"

# Two fail: the build and fuzz.
status=0
FAKE_FAIL="build fuzz" run "$scratch/fail.txt" || status=$?
cat "$scratch/fail.txt"
[ $status -eq 1 ] || fail "two failing parts: status $status, not 1"
grep -q '^tests: skipped, as build did not pass' "$scratch/fail.txt" ||
  fail "the test suite was not skipped for the failed build"
for part in test-sanitizers test-aarch64 package release; do
  grep -q "^$part: a stand-in stage \.\.\. ok" "$scratch/fail.txt" ||
    fail "$part did not run after the failures"
done
grep -q '^install-deps.sh in a root behind on its updates .* ok' "$scratch/fail.txt" ||
  fail "lagging-root did not run after the failures"
grep -q '^test.sh: FAILED (.*): build fuzz$' "$scratch/fail.txt" || fail "the last lines do not name build and fuzz"
grep -q '^   skipped for them: tests$' "$scratch/fail.txt" || fail "the last lines do not name the skipped part"
[ -e "$tree/build/logs.previous/fake-fuzz.log" ] && grep -q 'made to fail' "$tree/build/logs/fake-fuzz.log" ||
  fail "build/logs.previous does not hold the first run's logs"
[ -z "$(long_lines "$scratch/fail.txt")" ] || fail "lines over 100 columns: $(long_lines "$scratch/fail.txt")"

# A part that writes into the account's ~/.cache.
status=0
FAKE_WRITE_HOME=$planted run "$scratch/home.txt" || status=$?
cat "$scratch/home.txt"
[ $status -eq 1 ] || fail "a new entry in ~/.cache: status $status, not 1"
grep -q "NEW in ~/.cache, ~/.config or ~/.local" "$scratch/home.txt" &&
  grep -qx "   ~/.cache/intro-parts-check.$$" "$scratch/home.txt" ||
  fail "the closing check does not name ~/.cache/intro-parts-check.$$"
echo "parts: all passing, two failing and a write into ~/.cache each end as they should"
