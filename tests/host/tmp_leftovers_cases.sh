#!/usr/bin/env bash
# scripts/tmp-leftovers.sh on a folder of its own: entries there at the start, new ones
# of others, and new ones named as the test command's, each case with its exit status.
#   tmp_leftovers_cases.sh SOURCE_FOLDER
set -euo pipefail
check=${1:?usage: tmp_leftovers_cases.sh SOURCE_FOLDER}/scripts/tmp-leftovers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/intro-tmp-cases.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/report_case.sh"
# run_case NAME STATUS PATTERN ENTRY...: ENTRY made after the snapshot ("name=text" a
# file holding text, else a folder)
run_case() {
  local name=$1 want=$2 pattern=$3 got=0 report entry
  shift 3
  rm -rf "$work/tmp" && mkdir -p "$work/tmp/intro-run.before" "$work/tmp/.X11-unix"
  bash "$check" snapshot "$work/start" "$work/tmp"
  for entry in "$@"; do
    case $entry in
      *=*) printf '%s\n' "${entry#*=}" >"$work/tmp/${entry%%=*}" ;;
      *) mkdir "$work/tmp/$entry" ;;
    esac
  done
  report=$(bash "$check" compare "$work/start" "$work/tmp" 2>&1) || got=$?
  report_case "$name" "$want" "$got" "$pattern" "$report"
}
run_case nothing-new 0 "nothing of the test command's left"
run_case others-only 0 "not the test command's: hsperfdata_root tmpa1b2c3d4" hsperfdata_root tmpa1b2c3d4
run_case home-left 1 "LEFT BEHIND by the test command: intro-test-home-x1y2z3" intro-test-home-x1y2z3
run_case lintian-left 1 "LEFT BEHIND.*mldbm-elf-AbCd" "mldbm-elf-AbCd=x"
run_case mixcheck-left 1 "LEFT BEHIND.*mixcheck.k2j3" mixcheck.k2j3
# A scratch folder of a name the test command never makes is another process's.
run_case unknown-scratch 0 "not the test command's: proof.ENPZ5X" proof.ENPZ5X
# An X lock whose server still runs (this shell) is another's; a dead one's is ours.
run_case live-x-lock 0 "not the test command's: .X57-lock" ".X57-lock=      $$"
run_case stale-x-lock 1 "LEFT BEHIND.*\.X58-lock" ".X58-lock=      999999999"
# The check's own environment does not make a leftover look in use: after the servers
# stop, test.sh's PULSE_SERVER still names their run folder.
PULSE_SERVER="unix:$work/tmp/intro-run.gone/pulse/native" \
  run_case named-by-the-checks-environment 1 "LEFT BEHIND.*intro-run\.gone" intro-run.gone
# A folder named as ours that a running process still works in (its current folder, or
# its HOME) is another run's.
rm -rf "$work/tmp" && mkdir -p "$work/tmp"
bash "$check" snapshot "$work/start" "$work/tmp"
mkdir -p "$work/tmp/intro-test-home-busy" "$work/tmp/intro-pulse-busy/home"
(cd "$work/tmp/intro-test-home-busy" && exec sleep 30) &
busy=$!
HOME=$work/tmp/intro-pulse-busy/home sleep 30 &
server=$!
report=$(bash "$check" compare "$work/start" "$work/tmp" 2>&1) && got=0 || got=$?
kill $busy $server; wait $busy $server 2>/dev/null || true
report_case in-use-by-another 0 "$got" \
  "not the test command's: intro-pulse-busy intro-test-home-busy$" "$report"
# Once that process has ended, the same folder is a leftover.
run_case no-longer-in-use 1 "LEFT BEHIND.*intro-pulse-busy intro-test-home-busy" \
  intro-test-home-busy intro-pulse-busy

# Many leftovers: their number and the file that lists them, then the first three.
many=()
for n in $(seq 30); do many+=("intro-capture-many$n"); done
run_case many-left 1 "LEFT BEHIND by the test command: 30 \(all in .*/start-left.txt\):$" \
  "${many[@]}"
[ "$(wc -l <"$work/start-left.txt")" -eq 30 ] ||
  { echo "many-left: $work/start-left.txt does not hold the 30 names"; exit 1; }
# /tmp/.X11-unix made during the run: the test command's X servers', empty again once
# they ended; with the socket of a running X server in it, another's.
rm -rf "$work/tmp" && mkdir -p "$work/tmp"
bash "$check" snapshot "$work/start" "$work/tmp"
mkdir "$work/tmp/.X11-unix" && touch "$work/tmp/.X11-unix/X61" &&
  printf '      999999999\n' >"$work/tmp/.X61-lock"
report=$(bash "$check" compare "$work/start" "$work/tmp" 2>&1) && got=0 || got=$?
report_case x-folder-ours 1 "$got" "/.X11-unix: made by the test command's X servers" "$report"
printf '      %s\n' $$ >"$work/tmp/.X61-lock"
report=$(bash "$check" compare "$work/start" "$work/tmp" 2>&1) && got=0 || got=$?
report_case x-folder-another 0 "$got" "not the test command's: .X11-unix .X61-lock" "$report"

end_cases
